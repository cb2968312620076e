#!/usr/bin/env bash
# The capture overlay on a 3840x2160 Xvfb screen: first paint after the delay
# and pointer moves, beside ImageMagick's `import -window root` and a whole
# repaint, medians and ratios.
# Usage: bench/run-capture-bench.sh [BUILD_DIR] [ROUNDS] [MOVES]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
rounds="${2:-9}"
moves="${3:-300}"
command -v import >/dev/null || { echo "falta import (imagemagick)" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "falta xvfb-run (xvfb)" >&2; exit 1; }
source "$root/bench/common.sh"
bench_build "$build" capture_bench
xvfb-run -a -s "-screen 0 3840x2160x24" "$build/bench/capture_bench" "$rounds" "$moves"
