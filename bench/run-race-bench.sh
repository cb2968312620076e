#!/usr/bin/env bash
# The format race (JPEG, WebP, AVIF at the SSIM of the workbench's JPEG at
# quality 80) on a 3840x2160 photo, beside cjpeg, cwebp and avifenc run once
# each at the qualities the race chose. Goal: the whole race within 5 s on two cores.
# Usage: bench/run-race-bench.sh [BUILD_DIR] [REPS] [race_bench options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
reps="${2:-5}"
shift $(( $# > 2 ? 2 : $# ))
photo=/usr/share/backgrounds/mate/abstract/Elephants_3840x2160.jpg
if [[ ! -f $photo ]]; then
  echo "falta $photo (mate-backgrounds)" >&2
  exit 1
fi
for tool in cjpeg cwebp avifenc; do
  command -v "$tool" >/dev/null || { echo "falta $tool (libjpeg-turbo-progs, webp, libavif-bin)" >&2; exit 1; }
done
source "$root/bench/common.sh"
bench_build "$build" race_bench
echo "núcleos: $(nproc); carga: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/race_bench" "$photo" "$reps" "$@"
