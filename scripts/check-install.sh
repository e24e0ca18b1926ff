#!/usr/bin/env bash
# Checks make install (a stage of make test): installs under a fresh PREFIX in build/, then looks
# for every installed file, runs the installed program from another folder (its version, and
# `velloran print --help`, which must find the installed velloran-print), and checks that the
# program looks for its help files where they were installed. As root, also checks that an
# ordinary user who may not write to the PREFIX gets the hint instead of a failed copy.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=$PWD/build/install-check
rm -rf "$prefix"
make --no-print-directory install PREFIX="$prefix"
status=0
for need in bin/velloran libexec/velloran/velloran-print libexec/velloran/velloran-cards \
  share/man/man1/velloran.1.gz share/bash-completion/completions/velloran \
  share/zsh/site-functions/_velloran \
  share/velloran/help/KEYS.HLP; do
  [ -f "$prefix/$need" ] || { echo "install: $need missing" >&2; status=1; }
done
elsewhere=$(mktemp -d)
trap 'rm -rf "$elsewhere"' EXIT
(cd "$elsewhere" && "$prefix/bin/velloran" --version) || { echo "install: no version" >&2; status=1; }
if ! (cd "$elsewhere" && "$prefix/bin/velloran" print --help >/dev/null); then
  echo "install: the installed velloran print does not start velloran-print" >&2
  status=1
fi
if ! grep -a -q "$prefix/share/velloran/help" "$prefix/bin/velloran"; then
  echo "install: the program does not look for help in $prefix/share/velloran/help" >&2
  status=1
fi
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
  mkdir -p "$elsewhere/locked"
  chmod 755 "$elsewhere" "$elsewhere/locked"
  if hint=$(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
      scripts/check-prefix.sh "$elsewhere/locked" 2>&1); then
    echo "install: an unwritable PREFIX passed the check" >&2
    status=1
  elif ! grep -q 'PREFIX=~/.local' <<<"$hint"; then
    echo "install: no PREFIX hint for an unwritable PREFIX: $hint" >&2
    status=1
  fi
fi
rm -rf "$prefix"
[ $status -eq 0 ] && echo "install: every file installed, the program finds its helper and help"
exit $status
