#!/usr/bin/env bash
# The effects window's figures on the 3840x2160 photo: each operation through the
# real window beside its core operation alone, interleaved, medians and ratios.
#
# Usage: bench/run-effects-bench.sh [path/to/effects_bench] [rounds]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-}
rounds=${2:-9}
if [[ -z "$bench" ]]; then
  for d in "$here"/../build "$here"/../build-release; do
    if [[ -x "$d/bench/effects_bench" ]]; then bench="$d/bench/effects_bench"; break; fi
  done
fi
if [[ -z "$bench" ]]; then
  source "$here/common.sh"
  bench_build "$here/../build-bench" effects_bench
  bench="$here/../build-bench/bench/effects_bench"
fi
[[ -x "$bench" ]] || { echo "effects_bench not found; pass its path" >&2; exit 2; }
photo=/usr/share/backgrounds/mate/abstract/Elephants_3840x2160.jpg
[[ -f "$photo" ]] || { echo "missing $photo (package mate-backgrounds)" >&2; exit 2; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
if [[ -n "${DISPLAY:-}" ]]; then
  "$bench" "$photo" "$rounds"
else
  xvfb-run -a -s "-screen 0 1280x1024x24" "$bench" "$photo" "$rounds"
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
