# A session of Kaltover20 under a real X server with a window manager,
# driven with xdotool; sourced by the operator checks.
#
#   session_start <program folder> <artifact folder> <script> <args...>
# starts an X server of its own, copies the program folder into a scratch
# folder, starts openbox and Kaltover20, and sets: work (scratch folder),
# main (main window id), win_x win_y win_w win_h (its client area).

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

# The X server, the window manager and a scratch copy of the program
# folder, without starting a program; extra tools the caller needs are
# checked with the common ones.
#   session_prepare <program folder> <artifact folder> "<extra tools>" <script> <args...>
session_prepare() {
  bin=$(cd "$1" && pwd)
  artifacts=$2
  local extra=$3
  shift 3
  for tool in Xvfb openbox xdotool xset import compare xwininfo $extra; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
  done

  work=$(mktemp -d)
  x_pid=""
  app_pid=""
  wm_pid=""
  trap session_cleanup EXIT
  # A time-out or an interrupt ends the session through the same cleanup.
  trap 'exit 143' TERM INT HUP
  # Qt's runtime folder inside ours, so nothing stays behind in /tmp.
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  # The real X server, whatever platform the calling shell chose for Qt.
  export QT_QPA_PLATFORM=xcb

  # An X server of our own. It takes the first free display and names it
  # once it listens, so sessions side by side never race for a number.
  mkfifo "$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  x_pid=$!
  local display=""
  read -r -t 60 display <"$work/display" || true
  [ -n "$display" ] || fail "the X server did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$display"

  # A program folder of our own: settings, chip images and nicknames stay here.
  cp -r "$bin" "$work/prog"
  rm -rf "$work/prog/SimImages"
  # A caret that does not blink: a picture shows the same whenever it is
  # taken, so comparing two tells a stale window and never the blink phase.
  printf '\n[Desktop]\nCursorBlinkRate=-1\n' >> "$work/prog/KltPlatform.ini"

  openbox >/dev/null 2>&1 &
  wm_pid=$!
  sleep 1
  # Key repeat of a loaded server turns one synthetic press into many.
  xset r off
}

session_start() {
  local folder=$1 kept=$2
  shift 2
  session_prepare "$folder" "$kept" objcopy "$@"

  # The shipped INI file follows the locale. The checks read the Japanese
  # window titles, so they choose Japanese in the copy, unless one asks for a
  # locale (the machine need not have the Japanese one installed, and Qt
  # names windows to the window manager in the locale's own encoding).
  if [ -n "${KLT_GUI_LOCALE:-}" ]; then
    export LC_ALL="$KLT_GUI_LOCALE"
  else
    sed -i 's/^LangFile=AUTO/LangFile=Japanese.lng/' "$work/prog/Kaltover20.ini"
  fi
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
  read -r win_x win_y win_w win_h < <(geometry "$main")
}

session_cleanup() {
  status=$?
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$x_pid" ] && kill "$x_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  if { [ "$status" -ne 0 ] || [ -n "${KLT_GUI_KEEP:-}" ]; } && [ -n "$artifacts" ]; then
    mkdir -p "$artifacts"
    cp "$work"/*.png "$work"/app.log "$artifacts"/ 2>/dev/null || true
    echo "screenshots kept in $artifacts" >&2
  fi
  rm -rf "$work"
  exit "$status"
}

geometry() {  # window -> absolute x y width height of its client area
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}

click() { xdotool mousemove --window "$main" "$1" "$2" click 1; sleep 0.3; }

shot() {  # name region (WxH+X+Y inside the main window's client area)
  local size=${2%%+*} offs=${2#*+}
  local ox=${offs%%+*} oy=${offs#*+}
  import -window root -crop "${size}+$((win_x + ox))+$((win_y + oy))" +repage "$work/$1.png"
}

same() { compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>/dev/null; }

# What a full repaint shows: a resize forces every widget of the main window
# to paint anew.
fresh_shot() {  # name region
  xdotool windowsize "$main" $((win_w + 60)) $((win_h + 40))
  sleep 0.5
  xdotool windowsize "$main" "$win_w" "$win_h"
  sleep 0.7
  shot "$1" "$2"
}

visible_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true; }

# A loaded machine may take seconds to show a window; only a hang takes a
# minute.
wait_window() {  # name pattern -> id
  local id=""
  for _ in $(seq 1 600); do
    id=$(visible_named "$1")
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# A menu of the program dropped down: its popup is on the screen, so a
# click on one of its items reaches the item and not the window below.
wait_menu() {
  local w
  for _ in $(seq 1 600); do
    for w in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
      xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_POPUP_MENU && return 0
    done
    sleep 0.1
  done
  return 1
}

# Answers a file dialog with a path typed into its name field.
file_dialog() {  # title path
  wait_window "^$1\$" >/dev/null || fail "no '$1' dialog"
  sleep 0.5
  xdotool type --delay 5 "$2"
  xdotool key Return
  sleep 1
}
