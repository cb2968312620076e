#!/usr/bin/env bash
# Whole-process timing of our JPEG, PNG and GIF encoders (tavorn-picture-bench)
# against their peers on the same uncompressed 3840x2160 photo (PPM), runs
# interleaved, medians and ratios printed:
#   JPEG q80 progressive  vs  cjpeg -quality 80 -progressive        goal <= 1.1
#   PNG level 9 Paeth     vs  convert -define png:compression-level=9
#                               -define png:compression-filter=4    goal <= 1.2
#   GIF popularity 256    vs  convert +dither -colors 256           goal <= 0.3
#
# Usage: bench/run-picture-bench.sh [path/to/tavorn-picture-bench] [rounds]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
bench=${1:-}
rounds=${2:-7}
if [[ -z "$bench" ]]; then
  for d in "$here"/../build-png "$here"/../build; do
    if [[ -x "$d/bench/tavorn-picture-bench" ]]; then bench="$d/bench/tavorn-picture-bench"; break; fi
  done
fi
if [[ -z "$bench" ]]; then
  bench_build "$here/../build-bench" tavorn-picture-bench
  bench="$here/../build-bench/bench/tavorn-picture-bench"
fi
[[ -x "$bench" ]] || { echo "tavorn-picture-bench not found; pass its path" >&2; exit 2; }
for p in cjpeg "$convert"; do
  command -v "$p" >/dev/null || { echo "missing: $p" >&2; exit 2; }
done

bench_cache tavorn-picture-bench
bench_photo_ppm
in=$cache/photo.ppm
work=$(mktemp -d "$cache/run-XXXXXX")
trap 'rm -rf "$work"' EXIT

for ((r = 1; r <= rounds; ++r)); do
  echo "round $r/$rounds" >&2
  time_run ours-jpeg "$bench" jpeg "$in" "$work/o.jpg"
  time_run cjpeg cjpeg -quality 80 -progressive -outfile "$work/c.jpg" "$in"
  time_run ours-png "$bench" png "$in" "$work/o.png"
  time_run convert-png "$convert" "$in" -define png:compression-level=9 -define png:compression-filter=4 "$work/c.png"
  time_run ours-gif "$bench" gif "$in" "$work/o.gif"
  time_run convert-gif "$convert" "$in" +dither -colors 256 "$work/c.gif"
done

echo
printf '%-14s %10s %12s\n' "run" "median s" "bytes"
for key in ours-jpeg cjpeg ours-png convert-png ours-gif convert-gif; do
  case $key in
    ours-jpeg) f=o.jpg ;; cjpeg) f=c.jpg ;; ours-png) f=o.png ;; convert-png) f=c.png ;; ours-gif) f=o.gif ;; *) f=c.gif ;;
  esac
  printf '%-14s %10.3f %12d\n' "$key" "$(median "${times[$key]}" | awk '{print $1/1e6}')" "$(stat -c %s "$work/$f")"
done
echo
ratio() { awk -v o="$(median "${times[$1]}")" -v p="$(median "${times[$2]}")" 'BEGIN {printf "%.2f", o / p}'; }
echo "JPEG ours/cjpeg   $(ratio ours-jpeg cjpeg)  (goal <= 1.1)"
echo "PNG  ours/convert $(ratio ours-png convert-png)  (goal <= 1.2)"
echo "GIF  ours/convert $(ratio ours-gif convert-gif)  (goal <= 0.3)"
