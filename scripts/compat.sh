#!/usr/bin/env bash
# The real-terminal matrix (make compat): the program in xterm, urxvt, st, kitty, alacritty, mlterm,
# xfce4-terminal, konsole, GNOME Terminal, terminator, tilix, sakura, lxterminal, qterminal, and GNU
# screen and tmux inside xterm, each under its own Xvfb display, driven by real X key events.
# Prints one line per terminal and exits non-zero if any failed.
#   scripts/compat.sh BINARY [TERMINAL ...]     (COMPAT_JOBS: terminals at a time, default 6)
# Pictures, logs and the files each run saved go to compat/out/ (git-ignored).
set -euo pipefail
cd "$(dirname "$0")/.."
binary=${1:?usage: scripts/compat.sh BINARY [TERMINAL ...]}
shift
exec python3 compat/matrix.py --binary "$binary" --out compat/out --jobs "${COMPAT_JOBS:-6}" "$@"
