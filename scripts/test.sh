#!/usr/bin/env bash
# Installs what is missing, then: builds and runs every test under Xvfb; runs
# every test again in one AddressSanitizer + UBSan build (scripts/test-asan.sh);
# builds each decoder's libFuzzer target and runs it over its seeds and
# tests/crashers plus a short mutation run (TAVORN_FUZZ_SECONDS in all, 35 by
# default; the long campaign is scripts/fuzz.sh with a budget). Prints the time
# of each stage at the end. ccache is used when present.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
jobs=$(nproc)

stages=()
stage_start=$SECONDS
stage_done() {
  stages+=("$(printf '%-28s %5d s' "$1" $((SECONDS - stage_start)))")
  stage_start=$SECONDS
}
report() {
  echo "== stage times"
  printf '%s\n' "${stages[@]}"
}
trap report EXIT

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# -g1 (line tables) is enough for a failure's stack and compiles faster than -g.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DTAVORN_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build -j "$jobs"
stage_done "build"
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir build --output-on-failure -j "$jobs"
stage_done "tests"

bash scripts/test-asan.sh --build-only
stage_done "sanitizer build"
bash scripts/test-asan.sh --run-only
stage_done "sanitizer tests"

# The decoders' libFuzzer targets (clang, the Qt-free core only); findings land in tests/crashers.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
  -DTAVORN_CORE_ONLY=ON -DTAVORN_SANITIZE=ON -DTAVORN_FUZZ=ON "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_all
stage_done "fuzz build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  TAVORN_FUZZ_SECONDS=${TAVORN_FUZZ_SECONDS:-35} bash scripts/fuzz.sh build-fuzz
stage_done "fuzz smoke run"
