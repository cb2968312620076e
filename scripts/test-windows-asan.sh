#!/usr/bin/env bash
# The window tests (ctest label "window") in an AddressSanitizer + UBSan build of
# our own code; Qt, from Debian, is not instrumented. Leaks inside Qt itself are
# suppressed in scripts/lsan-qt.supp, each with its reason.
#   bash scripts/test-windows-asan.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# -O1 keeps the sanitizer build's tests fast enough for CI on two cores.
cmake -S . -B build-asan-qt -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DTAVORN_SANITIZE=ON >/dev/null
cmake --build build-asan-qt -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 \
LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-qt.supp:print_suppressions=0" \
UBSAN_OPTIONS=print_stacktrace=1 \
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build-asan-qt -L window --output-on-failure -j "$jobs"
