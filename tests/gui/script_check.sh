#!/usr/bin/env bash
# Drives the script window of Kaltover20 under a real X server with a window
# manager as an operator would, and checks what reaches the screen:
#   open it from the main window, type a script, see it coloured, set a
#   breakpoint in the gutter, run to it, step, run to the end, run a line in
#   the output pane with the variable window open, save the script, paste it
#   until it runs past the view: the scroll bar and the colours are there at
#   once; run a script whose output has empty lines.
# After every step the picture on the screen must already be what a full
# repaint shows, and the saved file must hold the typed lines.
#
# Usage: script_check.sh <program folder> [artifact folder]
# Runs on an X server of its own; KLT_GUI_KEEP=1 keeps the
# screenshots also when the check passes.
set -euo pipefail
. "$(dirname "$0")/session.sh"
session_start "$1" "${2:-}" "$0" "$@"

step "open the script window with Ctrl+Alt+E"
xdotool key ctrl+alt+e
scr=$(wait_window '^スクリプト$') || fail "the script window did not appear"
sleep 1
# From here on the helpers of session.sh work on the script window.
main=$scr
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
read -r win_x win_y win_w win_h < <(geometry "$main")

# Places inside the script window's client area.
readonly EDITOR="300 150" OUTPUT="300 400"
readonly GUTTER_LINE_1="9 69"
readonly WINDOW_REGION="630x510+0+0" GUTTER_REGION="18x120+0+45" EDITOR_REGION="600x120+20+45"
readonly OUTPUT_REGION="560x110+6+348"
# The whole text area of the editor, and the strip at its right edge where its
# vertical scroll bar stands.
readonly VIEW_REGION="585x270+20+45" BAR_REGION="14x270+612+45"

expect_painted() {  # step name
  sleep 0.7
  shot "$1_now" "$WINDOW_REGION"
  fresh_shot "$1" "$WINDOW_REGION"
  same "$1_now" "$1" || fail "$1: the script window on the screen is stale (differs from a full repaint)"
}

# Pixels of one colour (within a small tolerance) in a picture.
pixels() {  # picture colour
  convert "$work/$1.png" -alpha off -fuzz 12% -fill white -opaque "$2" -fill black +opaque white \
    -format '%[fx:round(mean*w*h)]' info:
}

step "type a script"
click $EDITOR
lines=('a = 1;' 'b = a + 2; // sum' 'if (b == 3) {' 'c = Sin(0);' '}' 'd = b * 2;')
for line in "${lines[@]}"; do
  xdotool type --delay 10 "$line"
  xdotool key Return
done
expect_painted typed
shot typed_editor "$EDITOR_REGION"
[ "$(pixels typed_editor '#008080')" -gt 20 ] || fail "the comment is not coloured teal"
[ "$(pixels typed_editor '#800000')" -gt 5 ] || fail "the keyword is not coloured maroon"
[ "$(pixels typed_editor '#000080')" -gt 5 ] || fail "the function call is not coloured navy"

step "set a breakpoint beside line 2"
shot gutter_empty "$GUTTER_REGION"
click $GUTTER_LINE_1
expect_painted breakpoint
shot gutter_bp "$GUTTER_REGION"
[ "$(pixels gutter_bp '#ff0000')" -gt 30 ] || fail "no breakpoint disc in the gutter"

step "run to the breakpoint (F9)"
xdotool key F9
expect_painted paused
shot paused_editor "$EDITOR_REGION"
[ "$(pixels paused_editor '#ffffff')" -lt "$(pixels typed_editor '#ffffff')" ] ||
  fail "the editor does not show run mode"
shot paused_gutter "$GUTTER_REGION"
[ "$(pixels paused_gutter '#ffff00')" -gt 10 ] || fail "no current-line arrow at the breakpoint"

step "step (F8)"
xdotool key F8
expect_painted stepped
same stepped paused && fail "the step changed nothing on the screen"

step "run to the end (F9)"
xdotool key F9
expect_painted ended
shot ended_editor "$EDITOR_REGION"
# White again (the caret may stand elsewhere).
[ $(( $(pixels ended_editor '#ffffff') * 100 )) -ge $(( $(pixels typed_editor '#ffffff') * 99 )) ] ||
  fail "the editor does not return to editing after the run"

step "open the variable window and run a line in the output pane"
xdotool key alt+w
sleep 0.5
xdotool key v
vars=$(wait_window '^変数一覧$') || fail "the variable window did not appear"
sleep 0.7
read -r vx vy vw vh < <(geometry "$vars")
vars_shot() { import -window root -crop "${vw}x${vh}+${vx}+${vy}" +repage "$work/$1.png"; }
vars_shot vars_before
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
click $OUTPUT
xdotool type --delay 10 'e = 5;  '
xdotool key Return
expect_painted immediate
xdotool windowraise "$vars"
sleep 0.7
vars_shot vars_now
# A full repaint of the variable window, by a resize cycle.
xdotool windowsize "$vars" $((vw + 40)) $((vh + 40))
sleep 0.5
xdotool windowsize "$vars" "$vw" "$vh"
sleep 0.7
vars_shot vars
same vars_now vars || fail "the variable window on the screen is stale"
same vars_before vars && fail "the line run in the output pane did not reach the variable window"

step "save the script"
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
xdotool key alt+f
sleep 0.5
xdotool key s
file_dialog "Save As|Save|保存|名前を付けて保存" "$work/typed.scp"
[ -f "$work/typed.scp" ] || fail "the script was not saved"
: > "$work/expected.scp"
for line in "${lines[@]}"; do printf '%s\r\n' "$line" >> "$work/expected.scp"; done
cmp "$work/typed.scp" "$work/expected.scp" || fail "the saved script is not the typed lines"

step "paste the script until it runs past the view"
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
click $EDITOR
shot bar_before "$BAR_REGION"
for _ in 1 2 3; do
  xdotool key ctrl+a ctrl+c ctrl+End ctrl+v
  sleep 0.3
done
expect_painted pasted
shot pasted_bar "$BAR_REGION"
same bar_before pasted_bar && fail "no scroll bar after the text outgrew the editor"
shot pasted_view "$VIEW_REGION"
# The view ends on the pasted lines: each kind of token there is coloured.
[ "$(pixels pasted_view '#008080')" -gt 60 ] || fail "the pasted comments in view are not coloured"
[ "$(pixels pasted_view '#800000')" -gt 15 ] || fail "the pasted keywords in view are not coloured"
[ "$(pixels pasted_view '#000080')" -gt 15 ] || fail "the pasted function calls in view are not coloured"

# Back to the top, where the breakpoint of line 1 is.
click $EDITOR
xdotool key ctrl+Home
sleep 0.3

step "run a script that prints empty lines"
click $GUTTER_LINE_1  # the breakpoint goes
click $EDITOR
xdotool key ctrl+a
for line in 'Printf("first");' 'Printf();' 'Printf("");' 'Printf("after two empty");' 'Printf();' 'Printf("last");'; do
  xdotool type --delay 10 "$line"
  xdotool key Return
done
xdotool key F9
expect_painted printed
shot printed_output "$OUTPUT_REGION"
# The rows where a line of text begins: three lines, with two empty lines
# after the first and one after the second, so the steps between them are
# three and two line pitches.
read -r -a tops < <(convert "$work/printed_output.png" -colorspace gray -threshold 50% -negate -scale '1x!' \
  -depth 16 txt:- | awk -F'[,:() ]+' 'NR > 1 { ink = $3 > 0; if (ink && !was) printf "%d ", $2; was = ink } END { print "" }')
[ "${#tops[@]}" -eq 3 ] || fail "the output pane shows ${#tops[@]} lines of text, not 3 (rows ${tops[*]})"
first=$((tops[1] - tops[0])) second=$((tops[2] - tops[1]))
diff=$((2 * first - 3 * second))
[ "${diff#-}" -le 3 ] || fail "the empty lines are not kept: text lines begin at rows ${tops[*]}"

echo "script window check passed"
