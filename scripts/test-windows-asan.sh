#!/usr/bin/env bash
# The window tests (ctest label "window") in an AddressSanitizer + UBSan build of
# our own code; Qt, from Debian, is not instrumented. Leak reports that lie wholly
# inside Qt or the system libraries are suppressed in scripts/lsan-qt.supp, each
# with its reason. Each window test starts an X server of its own.
#   bash scripts/test-windows-asan.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# -O1 keeps the tests fast enough; -g1 (line tables) is all a report's stack
# needs and compiles faster than full debug information.
cmake -S . -B build-asan-qt -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
  -DTAVORN_SANITIZE=ON >/dev/null
# Only the window tests and what they run, not the benchmarks or the core tests
# (those have a sanitizer stage of their own).
cmake --build build-asan-qt -j "$jobs" --target window_tests
ASAN_OPTIONS=detect_leaks=1 \
LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-qt.supp:print_suppressions=0" \
UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan-qt -L window --output-on-failure -j "$jobs"
