#!/usr/bin/env bash
# The display language under a real X server with a window manager: a fresh
# install under an English locale starts in English (the shipped INI file
# follows the locale); Tools > Display language > Japanese switches the
# windows to the built-in Japanese texts and stores the choice. The English
# main window is kept as english.png.
#
# Usage: language_check.sh <program folder> [artifact folder]
# Runs on an X server of its own; KLT_GUI_KEEP=1 keeps the
# screenshots also when the check passes.
set -euo pipefail
export KLT_GUI_LOCALE=C.UTF-8
. "$(dirname "$0")/session.sh"
session_start "$1" "${2:-}" "$0" "$@"

readonly WHOLE="${win_w}x${win_h}+0+0"

step "the main window starts in English"
shot english "$WHOLE"
fresh_shot english_fresh "$WHOLE"
same english english_fresh || fail "the English main window is stale (differs from a full repaint)"
grep -q '^LangFile=AUTO' "$work/prog/Kaltover20.ini" || fail "the shipped INI file does not follow the locale"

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
echo "language check passed"
