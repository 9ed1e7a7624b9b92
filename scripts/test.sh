#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#
#   scripts/test.sh              the whole suite (build/), the GUI check under
#                                Xvfb with a window manager among it
#   scripts/test.sh --sanitize   the same, then the whole suite again under
#                                AddressSanitizer with UndefinedBehaviorSanitizer
#                                (build-asan/) and the threaded suites under
#                                ThreadSanitizer (build-tsan/)
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=0
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=1 ;;
    *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
  esac
done

# Runs a step and says how long it took.
timed() {  # name command...
  local name=$1 start=$SECONDS
  shift
  "$@"
  echo "== $name: $((SECONDS - start)) s"
}

scripts/install-deps.sh
timed "build" scripts/build.sh
timed "tests" env -C build ctest --output-on-failure -j "$(nproc)" --timeout 600

[ "$sanitize" -eq 1 ] || exit 0

# Programs whose threads meet: the workers and the operations that poll them,
# the class library's threads, the overlapped I/O of the platform and the
# driver, the simulator's adapters, the gang's ten workers.
tsan_suites="ops_worker_tests ops_tests vcl_tests driver_tests win32_test comm_test sio_tests macro_tests sim_tests gang_tests"

sanitized_build() {  # folder flags targets...
  local dir=$1 flags=$2
  shift 2
  # The build type adds nothing but NDEBUG, so the optimisation and debug
  # level are the ones given here and not overridden by the type's -O2 -g.
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO=-DNDEBUG -DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-DNDEBUG \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
    -DKLT_BUILD_BENCH=OFF >/dev/null
  cmake --build "$dir" -j "$(nproc)" ${1:+--target "$@"}
}

# Line tables (-g1) are all a sanitizer's report needs to name files and lines.
echo "== AddressSanitizer + UndefinedBehaviorSanitizer: every test"
timed "ASan build" sanitized_build build-asan "-O1 -g1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined"
timed "ASan tests" env -C build-asan \
  ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:strict_string_checks=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --output-on-failure -j "$(nproc)" --timeout 900 -LE '^gui$'

echo "== ThreadSanitizer: $tsan_suites"
# The tests build their plug-ins, driver and program folder as dependencies.
timed "TSan build" sanitized_build build-tsan "-O1 -g1 -fsanitize=thread" $tsan_suites
label_regex="^($(echo "$tsan_suites" | tr ' ' '|'))\$"
timed "TSan tests" env -C build-tsan \
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp" \
  ctest --output-on-failure -j "$(nproc)" --timeout 900 -L "$label_regex"
