#!/usr/bin/env bash
# Drives the search and the print preview of Kaltover20 under a real X
# server with a window manager as an operator would: Ctrl+F opens the
# search, a typed hex pattern and "次を検索" paint the hit light green in the
# grid, "終了" takes the paint away; the File menu's print preview shows the
# dump of the buffer, and its close button ends it; in word mode, in
# Japanese and in English (whose face is wider), it shows every line whole.
#
# Usage: print_check.sh <program folder> [artifact folder]
# Runs on an X server of its own; KLT_GUI_KEEP=1 keeps the
# screenshots also when the check passes.
set -euo pipefail
. "$(dirname "$0")/session.sh"
. "$(dirname "$0")/main_window.sh"
session_start "$1" "${2:-}" "$0" "$@"

readonly GRID_REGION="700x300+0+120"
green() {  # picture -> pixels in the search hit's colour
  convert "$work/$1.png" -alpha off -fuzz 4% -fill black +opaque "rgb(180,255,180)" -fill white \
    -opaque "rgb(180,255,180)" -format '%[fx:round(mean*w*h)]' info:
}

# The dump's ink in the preview's text area ends short of the scroll bar:
# no line runs out of sight.
preview_fits() {  # window name
  local x y w h right
  read -r x y w h < <(geometry "$1")
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$work/$2.png"
  # The text area: below the buttons, above the status bar, left of the bar.
  convert "$work/$2.png" -crop "$((w - 24))x$((h - 90))+2+44" +repage "$work/$2_text.png"
  right=$(convert "$work/$2_text.png" -alpha off -threshold 50% -negate -trim -format '%[fx:page.x+w]' info:)
  [ "$right" -lt "$((w - 24 - 6))" ] || fail "$2: the dump's lines run under the scroll bar (ink to $right of $((w - 24)))"
}

step "open the search and find FF,FF"
xdotool key ctrl+f
find=$(wait_window '^検索$') || fail "the search window did not appear"
sleep 0.7
shot before "$GRID_REGION"
[ "$(green before)" -eq 0 ] || fail "the grid is painted before any search"
read -r fx fy fw fh < <(geometry "$find")
# Into the search text; the "g" is not a hex digit and goes nowhere.
xdotool mousemove $((fx + 100)) $((fy + 36)) click 1
sleep 0.3
xdotool type --delay 30 "fgf,ff"
sleep 0.3
[ "$(xdotool getactivewindow)" = "$find" ] || fail "the search window lost the focus"
xdotool mousemove $((fx + fw - 50)) $((fy + 36)) click 1
sleep 0.7
import -window root -crop "${fw}x${fh}+${fx}+${fy}" +repage "$work/search.png"
shot hit "$GRID_REGION"
[ "$(green hit)" -gt 100 ] || fail "the hit is not painted in the grid"

step "close the search"
xdotool mousemove $((fx + fw - 50)) $((fy + 68)) click 1
sleep 0.7
[ -z "$(visible_named '^検索$')" ] || fail "the search window did not close"
shot after "$GRID_REGION"
[ "$(green after)" -eq 0 ] || fail "the hit is still painted after the search closed"

step "show the print preview from the File menu"
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
xdotool key alt+f
sleep 0.5
xdotool key p
sleep 0.3
xdotool key Return
preview=$(wait_window '^印刷プレビュー$') || fail "the print preview did not appear"
sleep 1
read -r px py pw ph < <(geometry "$preview")
import -window root -crop "${pw}x${ph}+${px}+${py}" +repage "$work/preview.png"
# Dump lines: dark text in the white text area below the buttons.
[ "$(convert "$work/preview.png" -crop "$((pw - 40))x200+4+60" +repage -alpha off -fuzz 30% -fill white \
    +opaque black -fill black -opaque black -format '%[fx:round((1-mean)*w*h)]' info:)" -gt 500 ] ||
  fail "the preview shows no dump"

preview_fits "$preview" preview

step "close the preview"
xdotool key alt+c
sleep 0.7
[ -z "$(visible_named '^印刷プレビュー$')" ] || fail "the print preview did not close"

step "word mode on a Microwire chip: the preview shows whole lines"
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
# The type combo of the interface bar, its MCW item, then the data mode.
xdotool mousemove $((win_x + 212)) $((win_y + 72)) click 1
sleep 0.5
xdotool mousemove $((win_x + 200)) $((win_y + 115)) click 1
sleep 1
xdotool mousemove $((win_x + 445)) $((win_y + 103)) click 1
sleep 0.5
xdotool key Down Return
sleep 1
xdotool key alt+f
sleep 0.5
xdotool key p
sleep 0.3
xdotool key Return
preview=$(wait_window '^印刷プレビュー$') || fail "the print preview did not appear in word mode"
sleep 1
preview_fits "$preview" preview_words
xdotool key alt+c
sleep 0.7

step "in English, whose face is wider, the word lines still show whole"
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
menu_english
xdotool key alt+f
sleep 0.5
xdotool key v
preview=$(wait_window '^Print preview$') || fail "the English print preview did not appear"
sleep 1
preview_fits "$preview" preview_words_en
xdotool key alt+c
sleep 0.7
echo "print check passed"
