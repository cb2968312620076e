#!/usr/bin/env bash
# Whole-process timing of `tavorn resize` against `vips resize` and ImageMagick
# `convert` on a 3840x2160 photo, uncompressed in and out (24-bit BMP for us, PPM
# for the peers), runs interleaved, medians and ratios printed.
#
# Usage: bench/run-resize-bench.sh [path/to/tavorn] [rounds]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
tavorn=${1:-}
rounds=${2:-5}
if [[ -z "$tavorn" ]]; then
  for d in "$here"/../build-resize "$here"/../build-resize-core "$here"/../build; do
    if [[ -x "$d/src/cli/tavorn" ]]; then tavorn="$d/src/cli/tavorn"; break; fi
  done
fi
[[ -x "$tavorn" ]] || { echo "tavorn not found; pass its path" >&2; exit 2; }
for p in vips convert python3; do
  command -v "$p" >/dev/null || { echo "missing: $p" >&2; exit 2; }
done

bench_cache tavorn-resize-bench
bench_photo_ppm
[[ -f "$cache/photo.bmp" ]] || "$convert" "$cache/photo.ppm" -type TrueColor BMP3:"$cache/photo.bmp"
work=$(mktemp -d "$cache/run-XXXXXX")
trap 'rm -rf "$work"' EXIT

filters=(retangular triangular hermite bell spline lanczos3 mitchell)
for ((r = 1; r <= rounds; ++r)); do
  echo "round $r/$rounds" >&2
  for size in half double; do
    if [[ $size == half ]]; then geo=1920x1080; factor=0.5; else geo=7680x4320; factor=2; fi
    time_run "ours-lanczos3-$size" "$tavorn" resize "$cache/photo.bmp" "$work/o.bmp" "$geo" --filter lanczos3
    time_run "vips-$size" vips resize "$cache/photo.ppm" "$work/v.ppm" "$factor" --kernel lanczos3
    time_run "convert-$size" "$convert" "$cache/photo.ppm" -filter Lanczos -resize "$geo!" "$work/c.ppm"
    for f in "${filters[@]}"; do
      [[ $f == lanczos3 ]] && continue
      time_run "ours-$f-$size" "$tavorn" resize "$cache/photo.bmp" "$work/o.bmp" "$geo" --filter "$f"
    done
    rm -f "$work"/*
  done
done

echo
printf '%-26s %10s\n' "run (median of $rounds)" "seconds"
for size in half double; do
  for key in "ours-lanczos3-$size" "vips-$size" "convert-$size"; do
    printf '%-26s %10.3f\n' "$key" "$(median "${times[$key]}" | awk '{print $1/1e6}')"
  done
done
echo
for size in half double; do
  ours=$(median "${times[ours-lanczos3-$size]}")
  vips=$(median "${times[vips-$size]}")
  conv=$(median "${times[convert-$size]}")
  awk -v o="$ours" -v v="$vips" -v c="$conv" -v s="$size" 'BEGIN {
    printf "%-6s ours/vips %.2f (goal <= 1.0)   convert/ours %.2f (goal >= 3)\n", s, o / v, c / o }'
done
echo
echo "other filters against our Lanczos3 (goal <= 1.0):"
for size in half double; do
  l=$(median "${times[ours-lanczos3-$size]}")
  line="$size:"
  for f in "${filters[@]}"; do
    [[ $f == lanczos3 ]] && continue
    line+=$(awk -v a="$(median "${times[ours-$f-$size]}")" -v b="$l" -v f="$f" 'BEGIN { printf " %s %.2f", f, a / b }')
  done
  echo "$line"
done
