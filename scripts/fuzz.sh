#!/usr/bin/env bash
# Runs every decoder's libFuzzer target for a share of a bounded budget.
#   bash scripts/fuzz.sh [BUILD_FOLDER]   (a clang build with -DTAVORN_FUZZ=ON)
# Without a folder it makes an optimised one, build-fuzz-campaign.
# TAVORN_FUZZ_SECONDS is the whole budget (default 420: about 50 s per decoder;
# the test command runs a 35 s smoke run).
# Seeds: small good files from our encoders and the malformed files of
# tests/crashers. A finding is copied into tests/crashers with the decoder's
# extension, named after what libFuzzer saw, and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-}
if [[ -z $build ]]; then
  build=build-fuzz-campaign
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVORN_CORE_ONLY=ON \
    -DTAVORN_SANITIZE=ON -DTAVORN_FUZZ=ON >/dev/null
  cmake --build "$build" -j "$(nproc)" --target fuzz_all
fi
budget=${TAVORN_FUZZ_SECONDS:-420}
decoders=(bmp:bmp png:png gif:gif jpeg:jpg pcx:pcx ico:ico metafile:emf,wmf webp:webp tiff:tif,tiff avif:avif heif:heic,heif)
share=$(( budget / ${#decoders[@]} ))
[ "$share" -ge 5 ] || share=5

work=$(mktemp -d "${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}}/tavorn-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/seeds"
# The seed writer is not under test: x265, behind the HEIC seed, keeps a block it never frees.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$build/fuzz/fuzz_seeds" "$work/seeds"

found=0
for entry in "${decoders[@]}"; do
  name=${entry%%:*}
  exts=${entry#*:}
  corpus="$work/corpus-$name"
  mkdir -p "$corpus" "$work/found-$name"
  for ext in ${exts//,/ }; do
    find "$work/seeds" tests/crashers -maxdepth 1 -type f -iname "*.$ext" -exec cp {} "$corpus/" \;
  done
  echo "== fuzz_$name: ${share} s"
  # The memory limits are above what any picture within the size limits needs
  # (30,000 a side, 268,435,456 pixels at 4 bytes, plus the sanitizer's share).
  if ! "$build/fuzz/fuzz_$name" -max_total_time="$share" -timeout=30 -rss_limit_mb=3072 -malloc_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$work/found-$name/" "$corpus" >"$work/log-$name" 2>&1; then
    tail -n 40 "$work/log-$name"
  fi
  { grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$work/log-$name" || true; } | tr "\n" " "; echo
  for f in "$work/found-$name"/*; do
    [ -e "$f" ] || continue
    kind=$(basename "$f" | cut -d- -f1) # crash, leak, timeout, oom, slow-unit
    target="tests/crashers/$name-fuzz-$kind-$(sha1sum "$f" | cut -c1-12).${exts%%,*}"
    cp "$f" "$target"
    echo "finding: $target"
    found=1
  done
done
exit "$found"
