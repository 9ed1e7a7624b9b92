#!/usr/bin/env bash
# Drives the shortcut editor and the two device windows of the Help menu
# under a real X server with a window manager: Ctrl+S opens the editor on
# its Edit page, which lists the captions as the menu shows them; F5 pressed
# on the row of the search item and on that of the Tool menu's read sets it
# on both, OK stores it under the items' captions, and F5 on the main window
# then opens the search window, the first of the two in menu order. The device information and the device list open from the
# Help menu; the list shows the shipped chips.
#
# Usage: shortcut_check.sh <program folder> [artifact folder]
# Runs on an X server of its own; KLT_GUI_KEEP=1 keeps the
# screenshots also when the check passes.
set -euo pipefail
. "$(dirname "$0")/session.sh"
session_start "$1" "${2:-}" "$0" "$@"

win_shot() {  # name window
  local x y w h
  read -r x y w h < <(geometry "$2")
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$work/$1.png"
}

step "open the shortcut editor with Ctrl+S"
xdotool key ctrl+s
dlg=$(wait_window '^ショートカットキーの編集$') || fail "the shortcut editor did not appear"
sleep 0.7
read -r dx dy dw dh < <(geometry "$dlg")
win_shot editor_open "$dlg"

step "F5 on the rows of the search item and of the read, then OK"
# The Edit page is in front; its grid starts below the tabs, the search
# item in its first row.
xdotool mousemove "$((dx + 60))" "$((dy + 72 + 10))" click 1
sleep 0.3
xdotool key F5
sleep 0.3
win_shot editor_set "$dlg"
same editor_open editor_set && fail "the editor shows no new shortcut"
# The Tool page: the read is its first row.
xdotool mousemove "$((dx + 250))" "$((dy + 54))" click 1
sleep 0.5
xdotool mousemove "$((dx + 60))" "$((dy + 72 + 10))" click 1
sleep 0.3
xdotool key F5
sleep 0.3
win_shot editor_tool "$dlg"
xdotool key Return
sleep 0.7
[ -z "$(visible_named '^ショートカットキーの編集$')" ] || fail "the editor did not close"
for key in '検索(&S)...=F5' 'デバイスからの読み込み(&R)=F5'; do
  grep -qaF "$(printf '%s' "$key" | iconv -f UTF-8 -t CP932)" "$work/prog/Kaltover20.ini" ||
    fail "the program INI file does not hold $key"
done

step "F5 on the main window opens the search window"
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
sleep 0.3
xdotool key F5
find=$(wait_window '^検索$') || fail "F5 did not open the search window"
grep -qi "ambiguous" "$work/app.log" && fail "the shared key was taken for neither item"
xdotool windowclose "$find" 2>/dev/null || xdotool key Escape
sleep 0.5

step "device information and device list from the Help menu"
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
xdotool key alt+h
sleep 0.5
xdotool key i
info=$(wait_window '^デバイス情報$') || fail "the device information window did not appear"
sleep 0.7
win_shot devinfo "$info"
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
xdotool key alt+h
sleep 0.5
xdotool key v
list=$(wait_window '^Device List$') || fail "the device list window did not appear"
sleep 0.7
win_shot devlist "$list"
echo "shortcut check passed"
