#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for a while
# (seconds per target as the first argument, 60 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKLT_LIBFUZZER=ON -DKLT_BUILD_TESTS=OFF -DKLT_BUILD_BENCH=OFF
cmake --build build-fuzz -j "$(nproc)"
export KLT_CLOCK_SCALE=0 QT_QPA_PLATFORM=offscreen
for target in build-fuzz/fuzz/bin/*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=$(cat "build-fuzz/fuzz/corpus/$name.txt" 2>/dev/null || true)
  work=$(mktemp -d)
  if [ -n "$corpus" ] && [ -d "$corpus" ]; then cp -r "$corpus"/. "$work"/; fi
  echo "== $name"
  "$target" -max_total_time="$seconds" "$work"
  rm -rf "$work"
done
