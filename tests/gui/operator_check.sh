#!/usr/bin/env bash
# Drives Kaltover20 under a real X server with a window manager as an
# operator would, and checks what reaches the screen:
#   pick Winbond W25Q32FV, load a HEX file twice its size (the status tells
#   of the bytes beyond the chip), load a HEX file made by objcopy (the note
#   goes), write, clear the buffer, read, type into a cell, save the buffer.
# After every step the picture on the screen must already be what a full
# repaint shows (nothing stale), the read must show what the loaded file
# showed, and the saved file must hold the typed bytes over the file's data.
#
# Usage: operator_check.sh <program folder> [artifact folder]
# Runs on an X server of its own; KLT_GUI_KEEP=1 keeps the
# screenshots also when the check passes.
set -euo pipefail
. "$(dirname "$0")/session.sh"
. "$(dirname "$0")/main_window.sh"
session_start "$1" "${2:-}" "$0" "$@"

# 4 MiB of reproducible bytes, as Intel HEX through objcopy.
perl -e 'srand(7); print map { chr(int(rand(256))) } 1 .. 4 * 1024 * 1024' > "$work/data.bin"
objcopy -I binary -O ihex "$work/data.bin" "$work/data.hex"

# Window positions inside the main window's client area.
readonly TB_OPEN="45 40" TB_SAVE="110 40" TB_READ="185 40" TB_WRITE="252 40" TB_CLEAR="595 40"
readonly CB_MAKER="115 103" CB_DEVICE="285 103"
readonly CELL_0_0="75 147" CELL_3_5="200 204"
# The grid with its header and address column, status panel 4 (checksum) and
# panel 2 (the operation's status).
readonly GRID_REGION="600x390+0+120" SUM_REGION="55x14+605+524" STATUS_REGION="234x14+323+524"
# Dark pixels of a screenshot.
dark() { convert "$work/$1.png" -alpha off -colorspace gray -threshold 50% -format '%[fx:round((1-mean)*w*h)]' info:; }

# The picture right after a change must be the fully repainted one.
expect_painted() {  # step name
  sleep 0.7
  shot "$1_now" "$GRID_REGION"
  shot "$1_sum_now" "$SUM_REGION"
  fresh_shot "$1" "$GRID_REGION"
  shot "$1_sum" "$SUM_REGION"
  same "$1_now" "$1" || fail "$1: the grid on the screen is stale (differs from a full repaint)"
  same "$1_sum_now" "$1_sum" || fail "$1: the checksum on the screen is stale"
}

step "pick Winbond W25Q32FV"
choose "$CB_MAKER" Winbond
sleep 0.5
choose "$CB_DEVICE" W25Q32FV
expect_painted chip

step "load a HEX file twice the chip's size: the status tells of the dropped half"
cat "$work/data.bin" "$work/data.bin" > "$work/big.bin"
objcopy -I binary -O ihex "$work/big.bin" "$work/big.hex"
shot status_before "$STATUS_REGION"
click $TB_OPEN
file_dialog Open "$work/big.hex"
expect_painted big
same chip big && fail "the loaded data do not show in the grid"
shot status_big "$STATUS_REGION"
[ "$(dark status_big)" -gt "$(($(dark status_before) + 40))" ] || fail "no status text for the bytes beyond the chip"

step "load a HEX file made by objcopy"
click $TB_OPEN
file_dialog Open "$work/data.hex"
expect_painted loaded
same big loaded || fail "the chip's half of the large file differs from the file of the chip's size"
shot status_loaded "$STATUS_REGION"
[ "$(dark status_loaded)" -lt "$(($(dark status_before) + 20))" ] || fail "the note of the earlier load stays"

step "write"
click $TB_WRITE
wait_operation write

step "buffer clear"
click $TB_CLEAR
sleep 0.5
# The confirmation (when the settings ask for one) is answered with OK.
[ -n "$(visible_named '^Buffer Clear$')" ] && xdotool key Return
expect_painted cleared
same cleared loaded && fail "the cleared buffer still shows the loaded data"

step "read"
click $TB_READ
wait_operation read
expect_painted read
# The read ends with the focus in the grid, the load left it in a selector:
# only the current cell's look may differ.
for picture in read loaded; do
  convert "$work/$picture.png" -fill white -draw "rectangle 64,18 91,37" "$work/${picture}_cells.png"
done
same read_cells loaded_cells || fail "the read does not show what the written file showed"
same read_sum loaded_sum || fail "the checksum after the read differs from the file's"

step "type 7 8 9 into the first cell"
click $CELL_0_0
xdotool type --delay 50 789
click $CELL_3_5
expect_painted typed
same typed read && fail "typing changed nothing on the screen"

step "save the buffer"
click $TB_SAVE
file_dialog "Save As|Save|保存" "$work/typed.bin"
[ -f "$work/typed.bin" ] || fail "the buffer was not saved"
printf '\x78\x09' > "$work/expected.bin"
tail -c +3 "$work/data.bin" >> "$work/expected.bin"
cmp "$work/typed.bin" "$work/expected.bin" || fail "the saved buffer is not the data with 78 09 typed over its first two bytes"

echo "operator check passed"
