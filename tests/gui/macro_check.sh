#!/usr/bin/env bash
# Drives the macro buttons of Kaltover20 under a real X server with a window
# manager as an operator would: open the macro settings from the Tools menu,
# name button 1, browse for its script file, show the name on the button,
# OK; the button appears on the main window's macro bar with its whole name
# (wider than a numbered button), and pressing it runs the script (which stores a variable in the program INI
# file). The settings window must show the chosen file, and every picture
# must already be what a full repaint shows.
#
# Usage: macro_check.sh <program folder> [artifact folder]
# Runs on an X server of its own; KLT_GUI_KEEP=1 keeps the
# screenshots also when the check passes.
set -euo pipefail
. "$(dirname "$0")/session.sh"
session_start "$1" "${2:-}" "$0" "$@"

printf 'mark = 42;\r\nStore(mark);\r\n' > "$work/prog/mark.scp"

step "open the macro settings from the Tools menu"
# Three items of the menu share the mnemonic S: the second press reaches it.
xdotool key alt+t
sleep 0.5
xdotool key s
sleep 0.2
xdotool key s
sleep 0.2
xdotool key Return
dlg=$(wait_window '^マクロボタンの設定$') || fail "the macro settings window did not appear"
sleep 0.7
read -r dx dy dw dh < <(geometry "$dlg")
dlg_click() { xdotool mousemove "$((dx + $1))" "$((dy + $2))" click 1; sleep 0.3; }
dlg_shot() { import -window root -crop "${dw}x${dh}+${dx}+${dy}" +repage "$work/$1.png"; }
dlg_shot settings_open

step "name button 1 and browse for its file"
dlg_click 60 32
xdotool type --delay 20 "MarkAndStore"
dlg_click 148 32
file_dialog "Open|開く|ファイルを開く" "$work/prog/mark.scp"
sleep 0.5
dlg_shot settings_filled
same settings_open settings_filled && fail "the settings window shows neither the name nor the file"

step "show the name on the button and press OK"
dlg_click 20 384
dlg_click 429 24
sleep 0.7
[ -z "$(visible_named '^マクロボタンの設定$')" ] || fail "the settings window did not close"
grep -q 'mark.scp' "$work/prog/Kaltover20.ini" || fail "the program INI file does not hold the macro file"
readonly BAR_REGION="600x22+0+120" MACRO_BTN_1="31 131"
sleep 0.5
shot bar_now "$BAR_REGION"
fresh_shot bar "$BAR_REGION"
same bar_now bar || fail "the macro bar on the screen is stale (differs from a full repaint)"
# The bar holds the named button: dark text where the empty bar is plain.
[ "$(convert "$work/bar.png" -alpha off -fuzz 20% -fill white +opaque black -fill black -opaque black \
    -format '%[fx:round((1-mean)*w*h)]' info:)" -gt 20 ] || fail "no named macro button on the bar"
# The whole name: its ink is wider than a numbered button (40 pixels).
name_ink=$(convert "$work/bar.png" -alpha off -fuzz 20% -fill white +opaque black -trim -format '%w' info:)
echo "   the name's ink is $name_ink pixels wide"
[ "$name_ink" -gt 70 ] || fail "the macro button's name is clipped"

step "press the macro button"
click $MACRO_BTN_1
for _ in $(seq 1 50); do
  grep -q '^mark=42' "$work/prog/Kaltover20.ini" && break
  sleep 0.1
done
grep -q '^mark=42' "$work/prog/Kaltover20.ini" || fail "the button did not run its script"
echo "macro check passed"
