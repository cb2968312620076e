#!/usr/bin/env bash
# The export window on a 3840x2160 photo under Xvfb: the brightness and
# inversion passes, and each click to the size shown beside the encoder alone,
# for every format, with the longest stall of the interface thread.
# Usage: bench/run-export-window-bench.sh [BUILD_DIR] [REPS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
reps="${2:-7}"
photo=/usr/share/backgrounds/mate/abstract/Elephants_3840x2160.jpg
source "$root/bench/common.sh"
if [[ ! -f $photo ]]; then
  bench_cache tavorn-bench
  bench_photo_ppm
  photo="$cache/photo-3840x2160.bmp"
  [[ -f $photo ]] || "$convert" "$cache/photo.ppm" "$photo"
fi
bench_build "$build" export_window_bench
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/export_window_bench" "$photo" "$reps"
