#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for a while
# (seconds per target as the first argument, 60 by default). Every target
# runs for the whole time, also after a finding; findings land in
# build-fuzz/findings/<target>/. Exits 1 when a target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKLT_LIBFUZZER=ON -DKLT_BUILD_TESTS=OFF -DKLT_BUILD_BENCH=OFF
cmake --build build-fuzz -j "$(nproc)"

export KLT_CLOCK_SCALE=0 QT_QPA_PLATFORM=offscreen
# Leaks inside the system's libraries (fonts, Qt's platform) are theirs.
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0"
findings="$PWD/build-fuzz/findings"
rm -rf "$findings"
found=0
for target in "$PWD"/build-fuzz/fuzz/bin/*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=$(cat "build-fuzz/fuzz/corpus/$name.txt" 2>/dev/null || true)
  work=$(mktemp -d)
  if [ -n "$corpus" ] && [ -d "$corpus" ]; then cp -r "$corpus"/. "$work"/; fi
  mkdir -p "$findings/$name"
  log="$findings/$name.log"
  : >"$log"
  # libFuzzer ends at its first finding: it starts again for the time left.
  runs=0
  start=$SECONDS
  while left=$((seconds - (SECONDS - start))); [ "$left" -gt 0 ]; do
    status=0
    (cd "$findings/$name" && "$target" -max_total_time="$left" -print_final_stats=1 \
      -artifact_prefix="$findings/$name/" "$work") >"$log.run" 2>&1 || status=$?
    cat "$log.run" >>"$log"
    # The final count, or after a finding the last progress line's.
    n=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p; s/^#\([0-9][0-9]*\).*/\1/p' "$log.run" | tail -1)
    rm -f "$log.run"
    runs=$((runs + ${n:-0}))
    [ "$status" -eq 0 ] && break
    # A target that fails before it runs anything would only fail again.
    [ "${n:-0}" -gt 0 ] || { found=1; echo "$name: failed to run, see $log"; break; }
  done
  rm -rf "$work"
  if [ -n "$(ls -A "$findings/$name")" ]; then
    found=1
    echo "== $name: $runs executions, findings in $findings/$name"
  else
    rmdir "$findings/$name"
    echo "== $name: $runs executions, nothing found"
  fi
done
exit "$found"
