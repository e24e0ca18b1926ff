#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing, for one or more modes at once,
# so that a run names (or installs) everything it lacks in one round:
#   scripts/install-deps.sh [--no-install] MODE...
# Modes: "build" for make run and make install, "check" for make check (adds clang-format and
# clang-tidy), "test" for make test (adds the terminal emulator library of the end-to-end tests,
# clang for the fuzz targets, GNU screen and tmux, which the end-to-end tests run the program in,
# the tools of the file-attribute and completion tests, and the package tools with lintian),
# "bench" for make bench (adds dialog, the peer it is measured against), "deb" for make deb (the
# tools CPack needs to build a package), "compat" for make compat (Xvfb, xdotool, the terminal
# emulators of the real-terminal matrix, ImageMagick for screenshots).
# As root the missing packages are installed with apt-get; otherwise, or with --no-install, they are
# named with the command that installs them, and the script fails.
set -euo pipefail
install=1
if [ "${1:-}" = --no-install ]; then
  install=0
  shift
fi
[ $# -eq 0 ] && set -- build
# Every mode builds velloran-print too: cairo, pango and a font Debian ships (with its condensed
# faces, for long card names), libjpeg, libdeflate (its card PNGs) and nlohmann JSON for its helper
# programs. libncurses-dev carries libtinfo and its headers, which the tests hold the program's own
# terminfo reader to; ncurses-term and kitty-terminfo have the terminfo entries of st, alacritty, PuTTY, kitty and more.
packages=(cmake g++ make libgtest-dev libcairo2-dev libpango1.0-dev fonts-dejavu-core
          fonts-dejavu-extra pkg-config libncurses-dev ncurses-term kitty-terminfo
          libjpeg62-turbo-dev libdeflate-dev nlohmann-json3-dev python3)
for mode in "$@"; do
  case "$mode" in
    build) ;;
    check) packages+=(clang-format clang-tidy) ;;
    # The print tests read the PDFs back with pdfinfo, pdftotext and pdftoppm and check them with
    # qpdf; setfacl and setfattr (acl, attr) give the files of the attribute tests their
    # attributes; strace watches system calls; bash-completion and zsh run the completion scripts;
    # chromium opens the gallery page headless.
    test) packages+=(clang-format clang-tidy libvterm-dev clang libclang-rt-14-dev dpkg-dev file
                     lintian screen tmux poppler-utils qpdf acl attr strace bash-completion zsh
                     chromium) ;;
    bench) packages+=(libvterm-dev dialog) ;;
    deb) packages+=(dpkg-dev file) ;;
    compat)
      # alacritty loads OpenGL at run time without depending on it; Mesa renders in software.
      # GNOME Terminal and Tilix start through D-Bus, which the matrix runs a session bus for.
      packages+=(xvfb xdotool x11-utils imagemagick libgl1 libegl1 libgl1-mesa-dri dbus dbus-x11
                 xterm rxvt-unicode stterm kitty alacritty xfce4-terminal konsole screen tmux
                 gnome-terminal terminator tilix sakura lxterminal qterminal mlterm) ;;
    *) echo "install-deps: unknown mode '$mode' (build, check, test, bench, deb, compat)" >&2
       exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  [[ " ${missing[*]} " == *" $p "* ]] && continue
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ $install -eq 0 ] || [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
  [ "$(id -u)" -eq 0 ] && sudo=
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them, then run again:" >&2
  echo "  ${sudo:+$sudo }apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing ${missing[*]} ..."
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 update -qq
apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
