#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing: "build" for make run,
# "test" for make test (adds the terminal emulator library of the end-to-end tests, clang for
# the fuzz targets, GNU screen and tmux, which the end-to-end tests run the program in, and the
# package tools with lintian), "bench" for make bench (adds dialog, the peer it is measured
# against), "deb" for make deb (the tools CPack needs to build a package), "compat" for make compat
# (Xvfb, xdotool, the terminal emulators of the real-terminal matrix, ImageMagick for screenshots).
set -euo pipefail
mode=${1:-build}
# Every mode builds velloran-print too: cairo, pango and a font Debian ships. libncurses-dev carries
# libtinfo and its headers; ncurses-term and kitty-terminfo have the terminfo entries of st,
# alacritty, PuTTY, kitty and more.
packages=(cmake g++ make libgtest-dev libcairo2-dev libpango1.0-dev fonts-dejavu-core pkg-config
          libncurses-dev ncurses-term kitty-terminfo)
case "$mode" in
  test) packages+=(libvterm-dev pkg-config clang libclang-rt-14-dev dpkg-dev file lintian
                 screen tmux) ;;
  bench) packages+=(libvterm-dev pkg-config dialog) ;;
  deb) packages+=(dpkg-dev file) ;;
  compat)
    # alacritty loads OpenGL at run time without depending on it; Mesa renders in software.
    packages+=(python3 xvfb xdotool x11-utils imagemagick fonts-dejavu-core
               libgl1 libegl1 libgl1-mesa-dri
               xterm rxvt-unicode stterm kitty alacritty xfce4-terminal konsole screen tmux) ;;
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
