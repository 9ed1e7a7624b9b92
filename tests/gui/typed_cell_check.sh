#!/usr/bin/env bash
# Drives Kaltover20 under a real X server with a window manager as an
# operator would: pick the shipped Atmel AT24C256, read it (byte 10B holds
# B8), type 3 3 into that byte's cell and, without leaving the cell, click
# the Write tool button. The chip must hold 33 there (the simulator's image
# file), the dump column must show it, and a read must show what the write
# left on the screen. Then a click on that cell, the current one, starts
# it afresh; Escape after a file load rewrote the cell being edited
# keeps the file's byte; and Escape after a digit brings the old text back.
# Digits typed as soon as a tool-bar Read ends reach the current cell, ten
# times over, and so after the other commands of the tool bar and their
# shortcuts; a middle-click paste is typed as its hex digits; and a paste
# through the editor's menu while the compare window is open changes
# nothing.
#
# Usage: typed_cell_check.sh <program folder> [artifact folder]
# Runs on an X server of its own; KLT_GUI_KEEP=1 keeps the
# screenshots also when the check passes.
set -euo pipefail
. "$(dirname "$0")/session.sh"
. "$(dirname "$0")/main_window.sh"
session_start "$1" "${2:-}" "$0" "$@"

# Window positions inside the main window's client area.
readonly TB_OPEN="45 40" TB_READ="185 40" TB_WRITE="252 40" TB_VERIFY="387 40" TB_ERASE="455 40" TB_BLANK="525 40"
readonly CB_TYPE="212 73" CB_MAKER="115 103" CB_DEVICE="285 103"
# The cell of byte 10B (row 0100, column +0B) and the dump text of its row.
readonly CELL_10A="325 451" CELL_10B="350 451" DUMP_ROW_0100="126x17+467+443"
readonly image="$work/prog/SimImages/sim0-I2C-24C256.img"

chip_bytes() {  # offset count -> hex bytes of the chip's image
  od -An -tx1 -j "$1" -N "$2" "$image" | tr -d ' \n'
}

step "pick Atmel AT24C256 on I2C"
choose "$CB_TYPE" I2C
sleep 0.5
choose "$CB_MAKER" Atmel
sleep 0.5
choose "$CB_DEVICE" AT24C256
sleep 0.5
[ -f "$image" ] || fail "no image of the I2C chip"
printf '\xb8' | dd of="$image" bs=1 seek=$((0x10B)) conv=notrunc status=none

step "read: byte 10B holds B8"
click $TB_READ
wait_operation read
shot read "${win_w}x${win_h}+0+0"
shot dump_read "$DUMP_ROW_0100"

step "type 3 3 into the cell of byte 10B and click Write without leaving it"
click $CELL_10B
xdotool type --delay 50 33
sleep 0.3
shot typed "${win_w}x${win_h}+0+0"
click $TB_WRITE
wait_operation write
shot written "${win_w}x${win_h}+0+0"
shot dump_written "$DUMP_ROW_0100"
[ "$(chip_bytes $((0x10A)) 3)" = "ff33ff" ] ||
  fail "the chip holds $(chip_bytes $((0x10A)) 3) at 10A..10C, not ff 33 ff"
same dump_read dump_written && fail "the dump column does not show the typed byte"

step "read back: the screen shows what the write left"
click $TB_READ
wait_operation "read back"
shot reread "${win_w}x${win_h}+0+0"
shot dump_reread "$DUMP_ROW_0100"
same dump_written dump_reread || fail "the read back shows another row than the write left"

step "Escape, click 10B, the cell typed last, again and type 4 4: the digits replace its text"
xdotool key Escape
sleep 0.3
click $CELL_10B
xdotool type --delay 50 44
sleep 0.3
shot retyped "${win_w}x${win_h}+0+0"
click $TB_WRITE
wait_operation "write of the retyped cell"
[ "$(chip_bytes $((0x10B)) 2)" = "44ff" ] ||
  fail "the chip holds $(chip_bytes $((0x10B)) 2) at 10B..10C, not 44 ff"

step "type 3 7 into 10B and Return: the input moves on to 10C (FF), its editor open"
click $CELL_10A
click $CELL_10B
xdotool type --delay 50 37
xdotool key Return
sleep 0.3
shot entered "${win_w}x${win_h}+0+0"

step "open a HEX file whose byte 10C is 99, press Escape and write"
printf ':01010C009959\r\n:00000001FF\r\n' > "$work/one.hex"
click $TB_OPEN
file_dialog Open "$work/one.hex"
shot loaded "${win_w}x${win_h}+0+0"
xdotool key Escape
sleep 0.3
shot escaped "${win_w}x${win_h}+0+0"
click $TB_WRITE
wait_operation "write after Escape"
[ "$(chip_bytes $((0x10B)) 2)" = "ff99" ] ||
  fail "the chip holds $(chip_bytes $((0x10B)) 2) at 10B..10C, not the file's ff 99"

step "type 5 into 10A, move the pointer over the window, press Escape and write: 10A keeps FF"
click $CELL_10A
xdotool type --delay 50 5
xdotool mousemove --window "$main" 400 300 sleep 0.3 mousemove --window "$main" 20 20
sleep 0.3
shot typed_one "${win_w}x${win_h}+0+0"
xdotool key Escape
sleep 0.3
click $TB_WRITE
wait_operation "write after typing and Escape"
[ "$(chip_bytes $((0x10A)) 2)" = "ffff" ] ||
  fail "the chip holds $(chip_bytes $((0x10A)) 2) at 10A..10B, not the ff ff that Escape brought back"

# Once the command that the caller started ends, with no pause after it,
# two digits typed and Return; a write then shows where they went.
type_after() {  # two digits, what ran
  for _ in $(seq 1 600); do
    [ -z "$(visible_named 'キャンセル')" ] && break
    sleep 0.05
  done
  xdotool type --delay 50 "$1"
  xdotool key Return
  sleep 0.3
  click $TB_WRITE
  wait_operation "write after $2"
  local want
  want=$(echo "$1" | tr 'A-F' 'a-f')
  [ "$(chip_bytes $((0x10A)) 1)" = "$want" ] || {
    shot "lost_keys_$2" "${win_w}x${win_h}+0+0"
    fail "after $2 the chip holds $(chip_bytes $((0x10A)) 1) at 10A, not the $want typed"
  }
}

step "ten times: click 10A, click Read and type two digits as soon as it ends: they reach 10A"
# A window manager may activate the quick read's window once it is gone
# again; ten rounds catch that.
for i in 0 1 2 3 4 5 6 7 8 9; do
  click $CELL_10A
  click $TB_READ
  type_after "A$i" "read_$i"
done

step "the same after Write, Verify, Erase and Blank check from the tool bar, and after Ctrl+R and Ctrl+W"
n=0
for command in write verify erase blank ctrl+r ctrl+w; do
  n=$((n + 1))
  click $CELL_10A
  case $command in
    write) click $TB_WRITE ;;
    verify) click $TB_VERIFY ;;
    erase) click $TB_ERASE ;;
    # A blank check of an erased chip ends without a message.
    blank) click $TB_ERASE; wait_operation erase; click $TB_BLANK ;;
    ctrl+*) xdotool key $command; sleep 0.3 ;;
  esac
  type_after "B$n" "$command"
done

step "a middle-click paste of 5G7 at the start of 10A's open editor is typed: 5 and 7 replace its digits"
command -v xclip >/dev/null || fail "missing tool: xclip"
next_byte=$(chip_bytes $((0x10B)) 1)
click $CELL_10B
xdotool mousemove --window "$main" $CELL_10A click --repeat 2 --delay 80 1
sleep 0.3
xdotool key Home
# The selection is set after the editor selected its text, which took it.
printf 5G7 | xclip -selection primary
sleep 0.3
xdotool mousemove --window "$main" 317 451 click 2
sleep 0.3
shot middle_pasted "${win_w}x${win_h}+0+0"
xdotool key Return
sleep 0.3
click $TB_WRITE
wait_operation "write after the middle-click paste"
[ "$(chip_bytes $((0x10A)) 2)" = "57$next_byte" ] ||
  fail "the chip holds $(chip_bytes $((0x10A)) 2) at 10A..10B, not 57 $next_byte"

step "verify against a chip changed in row 0120, then paste 99 into 10B through the editor's menu"
command -v xclip >/dev/null || fail "missing tool: xclip"
held=$(chip_bytes $((0x100)) 48)
printf '\xee%.0s' $(seq 16) | dd of="$image" bs=1 seek=$((0x120)) conv=notrunc status=none
click $TB_VERIFY
wait_operation verify
comp=$(wait_window '^エラーデータ表示$') || fail "no compare window after a verify error"
printf 99 | xclip -selection clipboard
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
sleep 0.3
xdotool mousemove --window "$main" $CELL_10B click --repeat 2 --delay 80 1
sleep 0.3
xdotool mousemove --window "$main" $CELL_10B click 3
menu=no
for _ in $(seq 1 20); do
  for w in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
    xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_POPUP_MENU && menu=yes
  done
  [ $menu = yes ] && break
  sleep 0.1
done
shot compare_menu "${win_w}x${win_h}+0+0"
# The editor has no menu while the grid is locked; if one is there, its
# Paste is chosen.
[ $menu = no ] || xdotool key p
sleep 0.3
shot compare_pasted "${win_w}x${win_h}+0+0"
xdotool mousemove --window "$comp" 186 69 click 1
sleep 0.5
[ -z "$(visible_named '^エラーデータ表示$')" ] || fail "the compare window stayed open"
click $TB_WRITE
wait_operation "write after the compare window"
shot after_compare "${win_w}x${win_h}+0+0"
[ "$(chip_bytes $((0x100)) 48)" = "$held" ] ||
  fail "the chip holds $(chip_bytes $((0x100)) 48) at 100..12F, not the buffer's $held"

echo "typed cell check passed"
