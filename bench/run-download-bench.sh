#!/usr/bin/env bash
# The download's transfer against curl and wget, fetching one file from
# python3's http.server on the loopback address.
# Usage: bench/run-download-bench.sh [BUILD_DIR] [REPS] [MiB]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
reps="${2:-7}"
mib="${3:-256}"
source "$root/bench/common.sh"
for tool in curl wget python3; do
  command -v "$tool" >/dev/null || { echo "falta $tool" >&2; exit 1; }
done
bench_build "$build" download_bench

work=$(mktemp -d "${TMPDIR:-/tmp}/tavorn-download-bench-XXXXXX")
server=
cleanup() { [[ -n $server ]] && kill "$server" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
mkdir "$work/www"
head -c "$((mib * 1024 * 1024))" /dev/urandom >"$work/www/foto.jpg"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/www" >/dev/null 2>&1 &
server=$!
url="http://127.0.0.1:$port/foto.jpg"
for _ in $(seq 50); do curl -sf -o /dev/null -r 0-0 "$url" && break; sleep 0.1; done

for _ in $(seq "$reps"); do
  time_run ours "$build/bench/download_bench" "$url" "$work/ours.jpg"
  time_run curl curl -sf -o "$work/curl.jpg" "$url"
  time_run wget wget -q -O "$work/wget.jpg" "$url"
  # The transfer alone, without the process start-up.
  times[inproc]+="$("$build/bench/download_bench" "$url" "$work/ours.jpg") "
done
cmp -s "$work/ours.jpg" "$work/www/foto.jpg" || { echo "our file differs from the served one" >&2; exit 1; }
ours=$(median "${times[ours]}"); c=$(median "${times[curl]}"); w=$(median "${times[wget]}")
printf '%s MiB over loopback, median of %s (ms): ours %.1f  curl %.1f  wget %.1f\n' \
  "$mib" "$reps" "$(bc -l <<<"$ours/1000")" "$(bc -l <<<"$c/1000")" "$(bc -l <<<"$w/1000")"
printf 'ours in-process (transfer only) %.1f ms\n' "$(bc -l <<<"$(median "${times[inproc]}")/1000")"
printf 'ratio ours/curl %.2f  ours/wget %.2f\n' "$(bc -l <<<"$ours/$c")" "$(bc -l <<<"$ours/$w")"
