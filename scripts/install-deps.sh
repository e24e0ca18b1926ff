#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing: "build" for make run,
# "test" for make test (adds the terminal emulator library of the end-to-end tests and clang for
# the fuzz targets), "bench" for make bench (adds dialog, the peer it is measured against).
set -euo pipefail
mode=${1:-build}
# libncurses-dev carries libtinfo and its headers (libtinfo-dev is only a transitional name for it);
# ncurses-term and kitty-terminfo have the terminfo entries of st, alacritty, PuTTY, kitty and more.
packages=(cmake g++ make libgtest-dev libncurses-dev ncurses-term kitty-terminfo)
case "$mode" in
  test) packages+=(libvterm-dev pkg-config clang libclang-rt-14-dev) ;;
  bench) packages+=(libvterm-dev pkg-config dialog) ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}. Install them (apt-get install ${missing[*]}) and run again." >&2
  exit 1
fi
echo "Installing ${missing[*]} ..."
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
