#!/bin/sh
# Runs inside the terminal under test. It paints the calibration cells the matrix measures the cell
# grid and the palette from, waits until the matrix has taken its picture, then starts the program
# (directly, or inside GNU screen or tmux) in the card folder and records its exit status.
#   inside.sh MODE RUN_DIR BINARY CARD_DIR     MODE: direct, screen or tmux
mode=$1 run=$2 binary=$3 cards=$4
compat=$(dirname "$0")
# The matrix resizes the window until the terminal has 80 x 25 cells, reading the size here.
while [ ! -e "$run/sized" ]; do
  stty size >"$run/size.new" 2>/dev/null && mv "$run/size.new" "$run/size"
  sleep 0.1
done
# Row 1: a 256-colour red marker on cells 1-2, then colour 7 (4-5), colour 0 (6-7) and colour 1
# (8-9) as backgrounds, then dashes in magenta (SGR 35), light magenta (SGR 95) and bold magenta
# (SGR 1;35) on cells 11-13; a 256-colour green marker on cells 79-80 of row 25.
printf '\033[?25l\033[H\033[2J\033[48;5;196m  \033[0m \033[47m  \033[40m  \033[44m  \033[0m \033[35m-\033[95m-\033[0;1;35m-\033[0m'
printf '\033[25;79H\033[48;5;46m  \033[0m'
echo "$TERM" >"$run/term"
: >"$run/ready"
while [ ! -e "$run/go" ]; do sleep 0.05; done
printf '\033[0m\033[H\033[2J\033[?25h'
cd "$cards" || exit 1
# What runs inside a multiplexer: the program, with the TERM the multiplexer gives it.
inner='echo "$TERM" >"$1/inner-term"; "$0"; echo $? >"$1/status"'
case $mode in
  direct) "$binary"; echo $? >"$run/status" ;;
  screen)
    SCREENDIR=$run/screens; export SCREENDIR
    mkdir -p -m 700 "$SCREENDIR"
    screen -c "$compat/screenrc" -S velloran sh -c "$inner" "$binary" "$run" ;;
  tmux)
    TMUX_TMPDIR=$run; export TMUX_TMPDIR
    tmux -L velloran -f "$compat/tmux.conf" new-session sh -c "$inner" "$binary" "$run" ;;
esac
: >"$run/done"
