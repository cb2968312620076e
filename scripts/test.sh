#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole suite under Xvfb, then the
# malformed-file tests again in an AddressSanitizer + UBSan build of the core, the
# window tests in one of our code (Qt uninstrumented), then fuzzes each decoder for
# a bounded time (TAVORN_FUZZ_SECONDS, the whole budget).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVORN_CORE_ONLY=ON -DTAVORN_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

# The window tests again in an AddressSanitizer + UBSan build of our code (Qt uninstrumented).
bash scripts/test-windows-asan.sh

# Each decoder fuzzed for a share of TAVORN_FUZZ_SECONDS (default 420) in a clang build;
# findings land in tests/crashers.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVORN_CORE_ONLY=ON \
  -DTAVORN_SANITIZE=ON -DTAVORN_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_seeds fuzz_bmp fuzz_png fuzz_gif fuzz_jpeg fuzz_pcx fuzz_ico fuzz_metafile
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 bash scripts/fuzz.sh build-fuzz
