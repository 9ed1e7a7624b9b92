# The main window's selectors and device operations as the checks drive
# them; sourced after session.sh.

choose() {  # combo item: the list opened, the item's name typed, Return
  click $1
  sleep 0.3
  xdotool type --delay 20 "$2"
  xdotool key Return
}

# An operation runs while its cancel window shows.
wait_operation() {  # what
  for _ in $(seq 1 1200); do
    [ -z "$(visible_named 'キャンセル')" ] && { sleep 0.5; return 0; }
    sleep 0.1
  done
  fail "$1 did not end"
}

# Tool > Language > English, by the menu's keys, with the main window active.
menu_english() {
  xdotool key alt+t
  sleep 0.5
  xdotool key l
  sleep 0.5
  xdotool key e
  sleep 1
}
