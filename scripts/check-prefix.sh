#!/usr/bin/env bash
# Checks, before make install builds or copies anything, that the folders it installs into can be
# written: PREFIX/bin, PREFIX/libexec and PREFIX/share, or the nearest folder above each that
# exists. When one cannot, prints how to install under the home folder instead and fails.
#   scripts/check-prefix.sh PREFIX
set -euo pipefail
prefix=${1:?usage: scripts/check-prefix.sh PREFIX}
for dir in "$prefix/bin" "$prefix/libexec" "$prefix/share"; do
  existing=$dir
  while [ ! -e "$existing" ]; do existing=$(dirname "$existing"); done
  if [ ! -d "$existing" ] || [ ! -w "$existing" ]; then
    cat >&2 <<MSG
make install: $existing is not writable by $(id -un), so nothing can be installed under $prefix.
Install under your home folder instead:
  make install PREFIX=~/.local
and have ~/.local/bin on your PATH (add PATH="\$HOME/.local/bin:\$PATH" to ~/.profile if it is not).
Or, for every user: sudo make install
MSG
    exit 1
  fi
done
