#!/usr/bin/env bash
# Every test (the core's, the command line's and the windows') in one
# AddressSanitizer + UBSan build of our own code; Qt, from Debian, is not
# instrumented. Leak reports that lie wholly inside Qt or the system libraries
# are suppressed in scripts/lsan-qt.supp, each with its reason. Each window
# test starts an X server of its own.
#   bash scripts/test-asan.sh [--build-only | --run-only] [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
build=build-asan
mode=all
case "${1:-}" in
  --build-only) mode=build; shift ;;
  --run-only) mode=run; shift ;;
esac
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [[ $mode != run ]]; then
  # -O1 keeps the tests fast enough; -g1 (line tables) is all a report's stack
  # needs and compiles faster than full debug information.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" \
    -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DTAVORN_SANITIZE=ON -DTAVORN_BENCH=OFF "${launcher[@]}" >/dev/null
  cmake --build "$build" -j "$jobs"
fi
if [[ $mode != build ]]; then
  ASAN_OPTIONS=detect_leaks=1 \
  LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-qt.supp:print_suppressions=0" \
  UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
fi
