#!/usr/bin/env bash
# Drives Kaltover20 under a real X server with a window manager as an
# operator would, and checks what reaches the screen:
#   pick Winbond W25Q32FV, load a HEX file made by objcopy, write, clear the
#   buffer, read, type into a cell, save the buffer.
# After every step the picture on the screen must already be what a full
# repaint shows (nothing stale), the read must show what the loaded file
# showed, and the saved file must hold the typed bytes over the file's data.
#
# Usage: operator_check.sh <program folder> [artifact folder]
# Runs itself under xvfb-run when no display is set.
set -euo pipefail

bin=$(cd "$1" && pwd)
artifacts=${2:-}

if [ -z "${KLT_GUI_INNER:-}" ]; then
  for tool in xvfb-run openbox xdotool import compare objcopy xwininfo; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
  done
  export KLT_GUI_INNER=1
  exec xvfb-run -a -s '-screen 0 1024x768x24' "$0" "$@"
fi

work=$(mktemp -d)
# Qt's runtime folder inside ours, so nothing stays behind in /tmp.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
app_pid=""
wm_pid=""
cleanup() {
  status=$?
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  if [ "$status" -ne 0 ] && [ -n "$artifacts" ]; then
    mkdir -p "$artifacts"
    cp "$work"/*.png "$work"/app.log "$artifacts"/ 2>/dev/null || true
    echo "screenshots kept in $artifacts" >&2
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

# A program folder of our own: settings, chip images and nicknames stay here.
cp -r "$bin" "$work/prog"
rm -rf "$work/prog/SimImages"

# 4 MiB of reproducible bytes, as Intel HEX through objcopy.
perl -e 'srand(7); print map { chr(int(rand(256))) } 1 .. 4 * 1024 * 1024' > "$work/data.bin"
objcopy -I binary -O ihex "$work/data.bin" "$work/data.hex"

openbox >/dev/null 2>&1 &
wm_pid=$!
sleep 1

(cd "$work/prog" && exec env KLT_CLOCK_SCALE=0 ./Kaltover20) > "$work/app.log" 2>&1 &
app_pid=$!

main=""
for _ in $(seq 1 100); do
  main=$(xdotool search --onlyvisible --name '^Kaltover20$' 2>/dev/null | head -1 || true)
  [ -n "$main" ] && break
  sleep 0.1
done
[ -n "$main" ] || fail "the main window did not appear"
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
sleep 1

geometry() {  # absolute x y width height of the main window's client area
  xwininfo -id "$main" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}
read -r win_x win_y win_w win_h < <(geometry)

click() { xdotool mousemove --window "$main" "$1" "$2" click 1; sleep 0.3; }

# Window positions inside the main window's client area.
readonly TB_OPEN="45 40" TB_SAVE="110 40" TB_READ="185 40" TB_WRITE="252 40" TB_CLEAR="595 40"
readonly CB_MAKER="115 103" CB_DEVICE="285 103"
readonly CELL_0_0="75 147" CELL_3_5="200 204"
# The grid with its header and address column, and status panel 4 (checksum).
readonly GRID_REGION="600x390+0+120" SUM_REGION="55x14+605+524"

shot() {  # name region
  local size=${2%%+*} offs=${2#*+}
  local ox=${offs%%+*} oy=${offs#*+}
  import -window root -crop "${size}+$((win_x + ox))+$((win_y + oy))" +repage "$work/$1.png"
}

same() { compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>/dev/null; }

# What a full repaint shows: a resize forces every widget to paint anew.
fresh_shot() {  # name region
  xdotool windowsize "$main" $((win_w + 60)) $((win_h + 40))
  sleep 0.5
  xdotool windowsize "$main" "$win_w" "$win_h"
  sleep 0.7
  shot "$1" "$2"
}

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

visible_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true; }

wait_operation() {
  for _ in $(seq 1 1200); do
    [ -z "$(visible_named 'キャンセル')" ] && { sleep 0.5; return 0; }
    sleep 0.1
  done
  fail "$1 did not end"
}

# Answers a file dialog with a path typed into its name field.
file_dialog() {  # title path
  local dlg=""
  for _ in $(seq 1 50); do
    dlg=$(visible_named "^$1\$")
    [ -n "$dlg" ] && break
    sleep 0.1
  done
  [ -n "$dlg" ] || fail "no '$1' dialog"
  sleep 0.5
  xdotool type --delay 5 "$2"
  xdotool key Return
  sleep 1
}

choose() {  # combo item
  click $1
  sleep 0.3
  xdotool type --delay 20 "$2"
  xdotool key Return
}

step "pick Winbond W25Q32FV"
choose "$CB_MAKER" Winbond
sleep 0.5
choose "$CB_DEVICE" W25Q32FV
expect_painted chip

step "load a HEX file made by objcopy"
click $TB_OPEN
file_dialog Open "$work/data.hex"
expect_painted loaded
same chip loaded && fail "the loaded data do not show in the grid"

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
same read loaded || fail "the read does not show what the written file showed"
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
