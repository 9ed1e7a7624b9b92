#!/usr/bin/env bash
# Drives the range-access window of Kaltover20 under a real X server with a
# window manager as an operator would: open it from the Tools menu, read a
# range of the shipped simulated chip, then ask for a range past its end,
# and close it. Its status bar must show a text after the read, another one
# for the refused range, and the window must be gone after Close.
#
# Usage: area_check.sh <program folder> [artifact folder]
# Runs on an X server of its own; KLT_GUI_KEEP=1 keeps the
# screenshots also when the check passes.
set -euo pipefail
. "$(dirname "$0")/session.sh"
session_start "$1" "${2:-}" "$0" "$@"

step "open the range access from the Tools menu"
xdotool key alt+t
sleep 0.5
xdotool key a
dlg=$(wait_window '^領域を指定したアクセス$') || fail "the range access window did not appear"
sleep 0.7
read -r dx dy dw dh < <(geometry "$dlg")
dlg_click() { xdotool mousemove "$((dx + $1))" "$((dy + $2))" click 1; sleep 0.3; }
status_shot() { import -window root -crop "${dw}x16+${dx}+$((dy + dh - 17))" +repage "$work/$1.png"; }
dark() { convert "$work/$1.png" -alpha off -colorspace gray -threshold 50% -format '%[fx:round((1-mean)*w*h)]' info:; }
status_shot empty

step "read from 0 to the end"
dlg_click 350 20
sleep 1
status_shot read
import -window root -crop "${dw}x${dh}+${dx}+${dy}" +repage "$work/dialog_read.png"
[ "$(dark read)" -gt "$(($(dark empty) + 20))" ] || fail "no status text after the read"

step "a start past the end is refused"
dlg_click 166 18
xdotool key ctrl+a
xdotool type --delay 20 "FFF"
dlg_click 350 20
sleep 0.5
status_shot refused
same read refused && fail "the refused range shows the read's status"

step "close"
dlg_click 350 141
sleep 0.5
[ -z "$(visible_named '^領域を指定したアクセス$')" ] || fail "the range access window did not close"
echo "area check passed"
