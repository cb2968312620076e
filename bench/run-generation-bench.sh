#!/usr/bin/env bash
# JPEG generation of the workbench against cjpeg + djpeg on a 3840x2160 photo.
# Usage: bench/run-generation-bench.sh [BUILD_DIR] [REPS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
reps="${2:-9}"
photo=/usr/share/backgrounds/mate/abstract/Elephants_3840x2160.jpg
if [[ ! -f $photo ]]; then
  # Any mate-backgrounds photo brought to 3840x2160 once.
  cache="${XDG_CACHE_HOME:-$HOME/.cache}/tavorn-bench"
  mkdir -p "$cache"
  photo="$cache/photo-3840x2160.jpg"
  if [[ ! -f $photo ]]; then
    src="$(find /usr/share/backgrounds/mate -name '*.jpg' | head -n1)"
    convert "$src" -resize '3840x2160!' -quality 92 "$photo"
  fi
fi
for tool in cjpeg djpeg; do
  command -v "$tool" >/dev/null || { echo "falta $tool (libjpeg-turbo-progs)" >&2; exit 1; }
done
source "$root/bench/common.sh"
bench_build "$build" generation_bench
"$build/bench/generation_bench" "$photo" "$reps"
