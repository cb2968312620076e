#!/usr/bin/env bash
# The quality knob dragged for 5 s on the real main window with the
# 3840x2160 photo: longest event-loop gap of the interface thread,
# generations shown per second, time from the release to the whole picture.
# Usage: bench/run-knob-drag-bench.sh [BUILD_DIR] [SECONDS]   (needs xvfb-run)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
seconds="${2:-5}"
source "$root/bench/common.sh"
bench_cache tavorn-knob-bench
photo=/usr/share/backgrounds/mate/abstract/Elephants_3840x2160.jpg
if [[ ! -f $photo ]]; then
  photo="$cache/photo-3840x2160.jpg"
  [[ -f $photo ]] || "$convert" "$(ls /usr/share/backgrounds/mate/*/*.jpg | head -1)" -resize '3840x2160^' -gravity center -extent 3840x2160 -quality 92 "$photo"
fi
bench_build "$build" knob_drag_bench
xvfb-run -a -s "-screen 0 1600x1000x24" "$build/bench/knob_drag_bench" "$photo" "$seconds"
