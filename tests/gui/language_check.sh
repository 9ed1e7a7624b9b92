#!/usr/bin/env bash
# The display language under a real X server with a window manager: a fresh
# install under an English locale starts in English (the shipped INI file
# follows the locale); Tools > Display language > Japanese switches the
# windows to the built-in Japanese texts and stores the choice. In both
# languages the range window's length field, disabled while the range goes
# by its end address, shows its text lighter than the enabled end address
# beside it. After a restart in Japanese (the editor font is in the colour
# settings now), a switch to English keeps the script editor's font. The
# English main window is kept as english.png.
#
# Usage: language_check.sh <program folder> [artifact folder]
# Runs on an X server of its own; KLT_GUI_KEEP=1 keeps the
# screenshots also when the check passes.
set -euo pipefail
export KLT_GUI_LOCALE=C.UTF-8
. "$(dirname "$0")/session.sh"
. "$(dirname "$0")/main_window.sh"
session_start "$1" "${2:-}" "$0" "$@"

readonly WHOLE="${win_w}x${win_h}+0+0"

step "the main window starts in English"
shot english "$WHOLE"
fresh_shot english_fresh "$WHOLE"
same english english_fresh || fail "the English main window is stale (differs from a full repaint)"
grep -q '^LangFile=AUTO' "$work/prog/Kaltover20.ini" || fail "the shipped INI file does not follow the locale"

# The range window from the Tools menu: its disabled length field must show
# its text lighter than the enabled end address field (both hold digits).
disabled_looks_disabled() {  # window title, picture name
  xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
  xdotool key alt+t
  sleep 0.5
  xdotool key a
  local dlg
  dlg=$(wait_window "^$1\$") || fail "the range window did not appear"
  sleep 0.7
  local dx dy dw dh
  read -r dx dy dw dh < <(geometry "$dlg")
  import -window root -crop "${dw}x${dh}+${dx}+${dy}" +repage "$work/$2.png"
  local picture="$work/$2.png" enabled disabled
  ink() { convert "$picture" -crop "$1" +repage -colorspace gray -format '%[fx:round(255*minima)]' info:; }
  enabled=$(ink 76x17+130+36)
  disabled=$(ink 76x17+130+62)
  echo "   darkest ink: end address $enabled, length $disabled"
  [ "$enabled" -lt 90 ] || fail "$2: no text in the end address field"
  [ "$disabled" -gt $((enabled + 60)) ] || fail "$2: the disabled length field looks enabled"
  xdotool mousemove "$((dx + 350))" "$((dy + 141))" click 1
  sleep 0.5
  [ -z "$(visible_named "^$1\$")" ] || fail "the range window did not close"
}

step "disabled text looks disabled in English"
disabled_looks_disabled "Area access" range_english

step "Tools > Display language > Japanese"
xdotool key alt+t
sleep 0.5
xdotool key l
sleep 0.5
xdotool key j
sleep 1
shot japanese "$WHOLE"
same english japanese && fail "the main window did not change its language"
for _ in $(seq 1 20); do
  grep -q '^LangFile=Japanese.lng' "$work/prog/Kaltover20.ini" 2>/dev/null && break
  sleep 0.1
done
grep -q '^LangFile=Japanese.lng' "$work/prog/Kaltover20.ini" || fail "the choice of Japanese was not stored"

step "disabled text looks disabled in Japanese"
disabled_looks_disabled "領域を指定したアクセス" range_japanese

step "restart: the editor font is kept in the colour settings"
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
xdotool key alt+F4
for _ in $(seq 1 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not end"
grep -q '^FontName=' "$work/prog/Kaltover20.ini" || fail "the editor font was not stored"
(cd "$work/prog" && exec env KLT_CLOCK_SCALE=0 ./Kaltover20) >> "$work/app.log" 2>&1 &
app_pid=$!
main=$(wait_window '^Kaltover20$') || fail "the main window did not come back"
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
sleep 1

step "a line in the script editor, then Tools > Display language > English"
xdotool key ctrl+alt+e
scr=$(wait_window '^スクリプト$') || fail "the script window did not appear"
sleep 1
xdotool windowactivate --sync "$scr" >/dev/null 2>&1 || true
xdotool mousemove --window "$scr" 300 150 click 1
sleep 0.3
xdotool type --delay 10 'abc = 12345; // the editor font'
# The editor's first lines, with the main window active (no caret there).
editor_shot() {
  local x y w h
  xdotool windowraise "$scr"
  sleep 0.7
  read -r x y w h < <(geometry "$scr")
  import -window root -crop "400x40+$((x + 20))+$((y + 45))" +repage "$work/$1.png"
}
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
editor_shot editor_japanese
menu_english
for _ in $(seq 1 20); do
  grep -q '^LangFile=English.lng' "$work/prog/Kaltover20.ini" 2>/dev/null && break
  sleep 0.1
done
grep -q '^LangFile=English.lng' "$work/prog/Kaltover20.ini" || fail "the choice of English was not stored"
editor_shot editor_english
same editor_japanese editor_english || fail "the language switch changed the editor's font"

echo "language check passed"
