#!/usr/bin/env bash
# Opens the options window from the Tools menu and the SPI plug-in's
# settings window from the tool bar of Kaltover20 under a real X server with
# a window manager, as an operator would, and closes each with Escape.
#
# Usage: options_check.sh <program folder> [artifact folder]
set -euo pipefail
. "$(dirname "$0")/session.sh"
session_start "$1" "${2:-}" "$0" "$@"

step "open the options from the Tools menu"
click 210 9
wait_menu || fail "the Tools menu did not open"
click 255 416
dlg=$(wait_window '^Option Setting$') || fail "the options window did not appear"
sleep 0.7
read -r dx dy dw dh < <(geometry "$dlg")
import -window root -crop "${dw}x${dh}+${dx}+${dy}" +repage "$work/options.png"
xdotool key Escape
sleep 0.7
[ -z "$(visible_named '^Option Setting$')" ] || fail "Escape did not close the options window"

step "open the plug-in's settings from the tool bar"
click 662 41
dlg=$(wait_window '^Setting$') || fail "the settings window did not appear"
sleep 0.7
read -r dx dy dw dh < <(geometry "$dlg")
import -window root -crop "${dw}x${dh}+${dx}+${dy}" +repage "$work/setting.png"
xdotool key Escape
sleep 0.7
[ -z "$(visible_named '^Setting$')" ] || fail "Escape did not close the settings window"
echo "options check passed"
