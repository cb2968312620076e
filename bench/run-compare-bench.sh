#!/usr/bin/env bash
# The split compare's divider on the 3840x2160 photo at fit, 1:1 and 4x, on an X server of its own.
# Usage: bench/run-compare-bench.sh [build-folder] [MOVES]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-bench}
source "$here/common.sh"
photo=/usr/share/backgrounds/mate/abstract/Elephants_3840x2160.jpg
[[ -f "$photo" ]] || { echo "foto ausente: $photo (mate-backgrounds)" >&2; exit 2; }
bench_build "$build" compare_bench
bash "$here/../tests/support/own-display.sh" "$build/bench/compare_bench" "$photo" "${2:-60}"
