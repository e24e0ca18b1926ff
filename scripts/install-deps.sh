#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing: "build" for make run,
# "test" for make test (adds the terminal emulator library of the end-to-end tests, clang for
# the fuzz targets and the package tools with lintian), "bench" for make bench (adds dialog, the
# peer it is measured against), "deb" for make deb (the tools CPack needs to build a package).
set -euo pipefail
mode=${1:-build}
# Every mode builds velloran-print too: cairo, pango and a font Debian ships. libncurses-dev carries
# libtinfo and its headers; ncurses-term and kitty-terminfo have the terminfo entries of st,
# alacritty, PuTTY, kitty and more.
packages=(cmake g++ make libgtest-dev libcairo2-dev libpango1.0-dev fonts-dejavu-core pkg-config
          libncurses-dev ncurses-term kitty-terminfo)
case "$mode" in
  test) packages+=(libvterm-dev pkg-config clang libclang-rt-14-dev dpkg-dev file lintian) ;;
  bench) packages+=(libvterm-dev pkg-config dialog) ;;
  deb) packages+=(dpkg-dev file) ;;
esac
# The print tests read the PDFs back with pdfinfo, pdftotext and pdftoppm.
if [ "$mode" = test ]; then packages+=(poppler-utils); fi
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
apt-get -o DPkg::Lock::Timeout=600 update -qq
apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
