#!/usr/bin/env bash
# Opens the mass-production window of Kaltover20 with Ctrl+Alt+G under a real
# X server with a window manager, as an operator would, after picking a chip,
# writes the buffer to the chip of the shipped simulated adapter with the
# window's Write button, and checks that its slot's panel turned green while
# the slots without an adapter stayed as they were.
#
# Usage: gang_check.sh <program folder> [artifact folder]
set -euo pipefail
. "$(dirname "$0")/session.sh"
. "$(dirname "$0")/main_window.sh"
session_start "$1" "${2:-}" "$0" "$@"

readonly CB_MAKER="115 103" CB_DEVICE="285 103"
# The share of green over red in a region of a screenshot (0 .. 1).
greenness() { convert "$work/$1.png" -alpha off -format '%[fx:mean.g - mean.r]' info:; }

step "pick Microchip 25LC640A"
choose "$CB_MAKER" Microchip
sleep 0.5
choose "$CB_DEVICE" 25LC640A
sleep 0.5

step "open the mass-production window with Ctrl+Alt+G"
xdotool key ctrl+alt+g
dlg=$(wait_window '^ギャングプログラマ$') || fail "the mass-production window did not appear"
sleep 0.7
read -r dx dy dw dh < <(geometry "$dlg")
panel_shot() {  # name slot (0 .. 4, left column)
  import -window root -crop "206x30+$((dx + 8 + 88))+$((dy + 8 + $2 * 72 + 20))" +repage "$work/$1.png"
}
panel_shot slot1_before 0
panel_shot slot2_before 1

step "write with the window's Write button"
xdotool mousemove "$((dx + 8 + 152 + 34))" "$((dy + 372 + 20 + 13))" click 1
for _ in $(seq 1 100); do
  sleep 0.2
  panel_shot slot1_after 0
  awk "BEGIN { exit !($(greenness slot1_after) > 0.2) }" && break
done
import -window root -crop "${dw}x${dh}+${dx}+${dy}" +repage "$work/gang.png"
awk "BEGIN { exit !($(greenness slot1_after) > 0.2) }" || fail "slot 1 did not turn green after the write"
panel_shot slot2_after 1
same slot2_before slot2_after || fail "slot 2, without an adapter, changed"
echo "gang check passed"
