#!/usr/bin/env bash
# Retakes the screenshots in docs/ under Xvfb (no window manager, so no title
# bars): the main window with a few knobs turned, the port dialog as start-up
# shows it for a saved port that is missing, the schematic and the About window.
# Needs a build (README) and the test packages (tools/install-deps.sh --test).
set -euo pipefail
cd "$(dirname "$0")/.."
display=:57
Xvfb $display -screen 0 1024x768x24 -nolisten tcp &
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
main=$(xdotool search --onlyvisible --name 'Quorvane Ver 1.2' | head -1)
xdotool windowfocus --sync "$main"
eval "$(xdotool getwindowgeometry --shell "$main")"
client_y=$((Y + HEIGHT - 399))
# Turn knobs 1, 3 and 6 with the keyboard: click to focus, then keys.
for turn in "0 0 Home" "2 0 Prior Prior Prior" "1 1 End"; do
    set -- $turn
    k=$1 r=$2
    shift 2
    xdotool mousemove --sync $((X + (240 + 1320 * k + 547) / 15)) $((client_y + (2640 * r + 1387) / 15)) click 1
    xdotool key --delay 50 "$@"
done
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
