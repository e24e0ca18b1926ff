#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing: "build" for make run,
# "test" for make test (adds the terminal emulator library of the end-to-end tests and clang for
# the fuzz targets, and GNU screen and tmux, which the end-to-end tests run the program in),
# "bench" for make bench (adds dialog, the peer it is measured against), "compat" for make compat
# (Xvfb, xdotool, the terminal emulators of the real-terminal matrix, ImageMagick for screenshots).
set -euo pipefail
mode=${1:-build}
packages=(cmake g++ make libgtest-dev)
case "$mode" in
  test) packages+=(libvterm-dev pkg-config clang libclang-rt-14-dev screen tmux) ;;
  bench) packages+=(libvterm-dev pkg-config dialog) ;;
  compat)
    # alacritty loads OpenGL at run time without depending on it; Mesa renders in software.
    packages+=(python3 xvfb xdotool x11-utils imagemagick fonts-dejavu-core
               libgl1 libegl1 libgl1-mesa-dri
               xterm rxvt-unicode stterm kitty alacritty xfce4-terminal konsole screen tmux) ;;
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
