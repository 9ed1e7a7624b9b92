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

scripts/install-deps.sh
scripts/build.sh
(cd build && ctest --output-on-failure -j "$(nproc)" --timeout 600)

[ "$sanitize" -eq 1 ] || exit 0

# Programs whose threads meet: the workers and the operations that poll them,
# the class library's threads, the overlapped I/O of the platform and the
# driver, the simulator's adapters, the gang's ten workers.
tsan_suites="ops_worker_tests ops_tests vcl_tests driver_tests win32_test comm_test sio_tests macro_tests sim_tests gang_tests"

sanitized_build() {  # folder flags targets...
  local dir=$1 flags=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
    -DKLT_BUILD_BENCH=OFF >/dev/null
  cmake --build "$dir" -j "$(nproc)" ${1:+--target "$@"}
}

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: every test"
sanitized_build build-asan "-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined"
(cd build-asan &&
  ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:strict_string_checks=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --output-on-failure -j "$(nproc)" --timeout 900 -LE '^gui$')

echo "== ThreadSanitizer: $tsan_suites"
# The tests build their plug-ins, driver and program folder as dependencies.
sanitized_build build-tsan "-O1 -g -fsanitize=thread" $tsan_suites
label_regex="^($(echo "$tsan_suites" | tr ' ' '|'))\$"
(cd build-tsan &&
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/../tests/tsan.supp" \
  ctest --output-on-failure -j "$(nproc)" --timeout 900 -L "$label_regex")
