#!/usr/bin/env bash
# Soak run of the real main window on a 3840x2160 photo: 1,000 generations and
# 200 open-close cycles; prints the resident memory after the first 10 and the last.
# Usage: bench/run-soak-bench.sh [BUILD_DIR] [GENERATIONS] [CYCLES]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
photo=/usr/share/backgrounds/mate/abstract/Elephants_3840x2160.jpg
if [[ ! -f $photo ]]; then
  cache="${XDG_CACHE_HOME:-$HOME/.cache}/tavorn-bench"
  mkdir -p "$cache"
  photo="$cache/photo-3840x2160.jpg"
  if [[ ! -f $photo ]]; then
    src="$(find /usr/share/backgrounds/mate -name '*.jpg' | head -n1)"
    convert "$src" -resize '3840x2160!' -quality 92 "$photo"
  fi
fi
source "$root/bench/common.sh"
bench_build "$build" soak_bench
QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$build/bench/soak_bench" "$photo" "${2:-1000}" "${3:-200}"
