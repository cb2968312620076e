#!/usr/bin/env bash
# The export window on a 3840x2160 photo under Xvfb: the brightness and
# inversion passes, and each click to the size shown beside the encoder alone.
# Usage: bench/run-export-window-bench.sh [BUILD_DIR] [REPS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
reps="${2:-7}"
photo=/usr/share/backgrounds/mate/abstract/Elephants_3840x2160.jpg
if [[ ! -f $photo ]]; then
  source "$root/bench/common.sh"
  bench_cache tavorn-bench
  bench_photo_ppm
  photo="$cache/photo-3840x2160.bmp"
  [[ -f $photo ]] || "$convert" "$cache/photo.ppm" "$photo"
fi
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target export_window_bench -j2 >/dev/null
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/export_window_bench" "$photo" "$reps"
