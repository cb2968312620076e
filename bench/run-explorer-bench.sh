#!/usr/bin/env bash
# Explorer listing of 1,000 photos: dimensions from headers against full
# decoding, the window's first and last row and its event loop, the preview.
# Usage: bench/run-explorer-bench.sh [BUILD_DIR] [RUNS] [PEER_RUNS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
runs="${2:-5}"
peerRuns="${3:-1}"
source "$root/bench/common.sh"
bench_cache tavorn-explorer-bench
folder="$cache/mil-fotos"
if [[ ! -f "$folder/.done" ]]; then
  rm -rf "$folder"
  mkdir -p "$folder"
  mapfile -t jpgs < <(find /usr/share/backgrounds/mate -name '*.jpg' | sort)
  mapfile -t pngs < <(find /usr/share/backgrounds/mate -name '*.png' | sort | head -n 4)
  (( ${#jpgs[@]} > 0 )) || { echo "no mate-backgrounds photos" >&2; exit 1; }
  # Hard links where the file system allows them, else symbolic ones.
  link() { ln "$1" "$2" 2>/dev/null || ln -s "$1" "$2"; }
  n=0
  for p in "${pngs[@]}"; do link "$p" "$folder/imagem$((n++)).png"; done
  small="$cache/pequena.ppm"
  "$convert" "${jpgs[0]}" -resize 800x600 "$small"
  "$convert" "$small" "$folder/desenho.gif"
  "$convert" "$small" BMP3:"$folder/desenho.bmp"
  "$convert" "$small" "$folder/desenho.pcx"
  n=$((n + 3))
  i=0
  while (( n < 1000 )); do
    link "${jpgs[$((i % ${#jpgs[@]}))]}" "$folder/foto$(printf %04d $i).jpg"
    i=$((i + 1)); n=$((n + 1))
  done
  touch "$folder/.done"
fi
bench_build "$build" explorer_bench
cat "$folder"/* >/dev/null # warm cache
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bench/explorer_bench" "$folder" "$runs" "$peerRuns"
