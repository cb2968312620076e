#!/usr/bin/env bash
# The workbench with a 10000 x 8000 JPEG: memory of loading it (peak and
# settled, as multiples of its 240 MB of pixels) and the idle CPU of the
# running program with "Animar aplicativo" on and the picture loaded.
# Usage: bench/run-workbench-bench.sh [build-folder]   (needs xvfb-run)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-bench}
source "$here/common.sh"
bench_cache tavorn-workbench-bench
bench_build "$build" workbench_memory_bench tavorn-image

big=$cache/big-10000x8000.jpg
if [[ ! -f "$big" ]]; then
  photo=/usr/share/backgrounds/mate/nature/Garden.jpg
  [[ -f "$photo" ]] || photo=$(ls /usr/share/backgrounds/mate/nature/*.jpg | head -1)
  "$build/bench/workbench_memory_bench" --make "$photo" "$big"
fi

echo "== memory (3 loads, each in a fresh window)"
xvfb-run -a -s "-screen 0 1600x1000x24" "$build/bench/workbench_memory_bench" "$big" 3

echo "== idle CPU over 10 s, scanning line on, picture loaded"
# The program folder is a private copy of the program: a first start there
# writes config.cfg with every box checked, "Animar aplicativo" included.
run=$(mktemp -d "$cache/run.XXXXXX")
cp "$build/src/app/tavorn-image" "$run/"
HOME=$run XDG_CONFIG_HOME=$run/config xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
  "$1/tavorn-image" "$2" & pid=$!
  sleep 30   # start-up, the picture (seconds on a busy machine), the opening animation
  ticks=$(getconf CLK_TCK)
  cpu() { awk "{print \$14 + \$15}" "/proc/$pid/stat"; }
  a=$(cpu); sleep 10; b=$(cpu)
  echo "idle CPU: $(awk -v d=$((b - a)) -v t=$ticks "BEGIN {printf \"%.1f\", 100 * d / t / 10}") % of one core"
  kill $pid; wait $pid 2>/dev/null || true
' _ "$run" "$big"
rm -rf "$run"
