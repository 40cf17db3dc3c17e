#!/usr/bin/env bash
# Retakes the screenshots in docs/ under Xvfb (no window manager, so no title
# bars): the main window with a few knobs turned, the port dialog as start-up
# shows it for a saved port that is missing, the schematic and the About window,
# and the virtual board's window beside the main window that drives it, once
# decoding the line itself and once running its firmware, and once running an
# image of another rate than the program's; the port dialog with the board
# chosen and its entry's tooltip shown.
# Needs a build (README) and the test packages (tools/install-deps.sh --test).
set -euo pipefail
cd "$(dirname "$0")/.."
display=${SCREENSHOT_DISPLAY:-:57}
Xvfb $display -screen 0 1024x768x24 -nolisten tcp -noreset &
xvfb=$!
home=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null; rm -rf "$home"' EXIT
sleep 1
export DISPLAY=$display XDG_CONFIG_HOME=$home
unset QT_QPA_PLATFORM
printf '[Startup]\nBitRate=9600\nPortNumber=9\n' >"$home/Tavolin.ini"
build/quorvane &
app=$!
sleep 2
dialog=$(xdotool search --onlyvisible --name '^Quorvane$' | head -1)
import -window "$dialog" docs/port-settings-dialog.png
xdotool windowfocus --sync "$dialog" key Escape
main=$(xdotool search --onlyvisible --name 'Quorvane Ver ' | head -1)
xdotool windowfocus --sync "$main"
eval "$(xdotool getwindowgeometry --shell "$main")"
client_y=$((Y + HEIGHT - 399))
# Knobs turned with the keyboard: click to focus, then keys. Arguments: column,
# row, keys; X, Y and client_y locate the main window.
turn() {
    k=$1 r=$2
    shift 2
    xdotool mousemove --sync $((X + (240 + 1320 * k + 547) / 15)) $((client_y + (2640 * r + 1387) / 15)) click 1
    xdotool key --delay 50 "$@"
}
# Knobs 1, 3 and 6.
turn 0 0 Home
turn 2 0 Prior Prior Prior
turn 1 1 End
xdotool mousemove 0 0
sleep 0.5
import -window "$main" docs/main-window.png
xdotool windowfocus --sync "$main" key alt+s s
sleep 1
import -window "$(xdotool search --onlyvisible --name 'Schematic for using' | head -1)" docs/schematic-window.png
xdotool windowfocus --sync "$main" key alt+s a
sleep 1
import -window "$(xdotool search --onlyvisible --name 'for use with the Basic Stamp' | head -1)" docs/about-window.png
kill $app
wait $app || true

# The board first, so it takes COM1, which the program has saved.
board_home=$home/board
mkdir -p "$board_home/config" "$board_home/run"
chmod 700 "$board_home/run"
# The user's own runtime folder when there is one, so the picture shows the usual link.
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -w "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$board_home/run
fi
export XDG_CONFIG_HOME=$board_home/config XDG_RUNTIME_DIR
# The board and the program side by side, knobs 1, 3, 6 and 8 turned. Arguments:
# the saved bit rate, the picture, the pause before it, then the board's options.
board_beside_program() {
    rate=$1 picture=$2 settle=$3
    shift 3
    printf '[Startup]\nBitRate=%s\nPortNumber=1\n' "$rate" >"$XDG_CONFIG_HOME/Tavolin.ini"
    build/quorvane-board "$@" >/dev/null &
    board=$!
    sleep 2
    build/quorvane &
    app=$!
    sleep 2
    main=$(xdotool search --onlyvisible --name 'Quorvane Ver ' | head -1)
    board_window=$(xdotool search --onlyvisible --name '^Quorvane Board' | head -1)
    xdotool windowmove --sync "$main" 10 10 windowmove --sync "$board_window" 390 10
    sleep 0.5
    xdotool windowfocus --sync "$main"
    eval "$(xdotool getwindowgeometry --shell "$main")"
    client_y=$((Y + HEIGHT - 399))
    turn 0 0 Home
    turn 2 0 Prior Prior Prior
    turn 1 1 End
    turn 3 1 Next Next
    xdotool mousemove 0 0
    sleep "$settle"
    eval "$(xdotool getwindowgeometry --shell "$board_window")"
    import -window root -crop $((X + WIDTH + 10))x$((Y + HEIGHT + 10))+0+0 +repage "$picture"
    kill $app $board
    wait $app $board || true
}
board_beside_program 9600 docs/board-window.png 1
# Running its firmware at 1200 bit/s, the program's default rate: the widths
# come from the chip's pins.
board_beside_program 1200 docs/board-firmware-window.png 1.5 \
    --firmware build/firmware/quorvane-servo-1200.hex
# The 1200 bit/s image with the program at 9600 bit/s: both rates in red.
board_beside_program 9600 docs/board-mismatch.png 1.5 \
    --firmware build/firmware/quorvane-servo-1200.hex

# The port dialog with the board chosen (COM1, saved), the port list open and
# the pointer on the board's entry, so that its tooltip shows.
printf '[Startup]\nBitRate=9600\nPortNumber=1\n' >"$XDG_CONFIG_HOME/Tavolin.ini"
build/quorvane-board --log >/dev/null &
board=$!
sleep 2
build/quorvane &
app=$!
sleep 2
main=$(xdotool search --onlyvisible --name 'Quorvane Ver ' | head -1)
xdotool windowmove --sync "$main" 500 300 windowfocus --sync "$main" key ctrl+p
sleep 1
dialog=$(xdotool search --onlyvisible --name '^Quorvane$' | head -1)
xdotool windowmove --sync "$dialog" 60 60
eval "$(xdotool getwindowgeometry --shell "$dialog")"
# The port list's centre: its frame at 120, 120 twips, the list 120, 240 into
# it, 1092 by 288 twips; 15 twips a pixel.
list_x=$((X + (240 + 546) / 15)) list_y=$((Y + (360 + 144) / 15))
xdotool mousemove --sync $list_x $list_y click 1
sleep 0.5
xdotool mousemove --sync $((list_x + 2)) $((list_y + 1))
sleep 2
import -window root -crop $((WIDTH + 180))x$((HEIGHT + 20))+$((X - 10))+$((Y - 10)) +repage \
    docs/port-settings-board.png
kill $app $board
wait $app $board || true
