#!/usr/bin/env bash
# Installs what is missing, builds the program folder (not the tests), and
# starts the main program on the simulated adapter that the shipped
# configuration plugs in.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh program
if [ -x build/bin/Kaltover20 ]; then
  exec build/bin/Kaltover20 "$@"
fi
echo "build/bin/Kaltover20 is not built yet; the program folder is build/bin" >&2
exit 1
