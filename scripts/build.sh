#!/usr/bin/env bash
# Configures build/ and builds everything into it, or only the targets
# named (scripts/run.sh names `program`). The program folder is build/bin.
#
#   scripts/build.sh [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" ${1:+--target "$@"}
