#!/usr/bin/env bash
# Runs Nomivex from a copy of the program folder under a real X server with a
# window manager, as an operator would: its window appears with the shipped
# simulated adapter in row 1, a name typed there is written, OK ends the
# program with 0, the adapter keeps the name in its state file, and the next
# start shows it in row 1.
#
# Usage: nomivex_check.sh <program folder> [artifact folder]
# Runs on an X server of its own; KLT_GUI_KEEP=1 keeps the
# screenshots also when the check passes.
set -euo pipefail
. "$(dirname "$0")/session.sh"

session_prepare "$1" "${2:-}" "xclip od" "$0" "$@"

start_nomivex() {
  (cd "$work/prog" && exec env KLT_CLOCK_SCALE=0 ./Nomivex) >> "$work/app.log" 2>&1 &
  app_pid=$!
  main=$(wait_window '^Qel-20 ニックネーム作成$') || fail "the nickname window did not appear"
  xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
  sleep 1
  read -r win_x win_y win_w win_h < <(geometry "$main")
}
# Ends with OK and checks the exit status.
press_ok() {
  click 314 290
  local status=0
  for _ in $(seq 1 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "Nomivex ended with $status"
}

step "start: row 1 holds the shipped adapter, without a name"
start_nomivex
shot open 366x331+0+0
shot edit1_empty 84x21+36+22

step "type a name into row 1 and write it"
click 78 32
xdotool key ctrl+a
# Pasted as an operator pastes a name: xdotool's typing of characters the
# keyboard map lacks goes through a remapped key, whose first press the
# program may read before it has seen the new map.
printf '%s' '試験機01' | xclip -selection clipboard
xdotool key ctrl+v
sleep 0.5
shot typed 366x331+0+0
click 192 289
press_ok
# 試験機01 in Shift-JIS, right after the state file's 8-byte magic.
stored=$(od -An -tx1 -j8 -N8 "$work/prog/SimImages/sim0.state" | tr -d ' \n')
[ "$stored" = "8e8e8cb18b403031" ] || fail "the adapter holds $stored"

step "the next start shows the name"
start_nomivex
shot edit1_named 84x21+36+22
shot reopened 366x331+0+0
if compare -metric AE "$work/edit1_empty.png" "$work/edit1_named.png" null: 2>/dev/null; then
  fail "row 1 shows no name after the restart"
fi
press_ok
echo "PASS"
