# Shared by the run-*-bench.sh scripts (sourced, not run): the private cache,
# the 3840x2160 photo, wall-time sampling and medians.

# bench_build BUILD TARGET...: builds the benchmark programs, configuring BUILD
# (Release) the first time; the benchmarks are off in a build made by the tests.
bench_build() {
  local build=$1; shift
  if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$(dirname "${BASH_SOURCE[0]}")/.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVORN_BENCH=ON >/dev/null
  elif ! grep -q '^TAVORN_BENCH:BOOL=ON' "$build/CMakeCache.txt"; then
    cmake "$build" -DTAVORN_BENCH=ON >/dev/null
  fi
  cmake --build "$build" --target "$@" -j2 >/dev/null
}

# ImageMagick itself, not a wrapper script in front of it, when it is there.
convert=/usr/bin/convert
[[ -x "$convert" ]] || convert=$(command -v convert || echo convert)

# bench_cache NAME: sets $cache to a per-user folder that must be ours and not
# a link (a shared /tmp invites someone else's folder or a symlink there).
bench_cache() {
  cache=${TMPDIR:-/tmp}/$1-$(id -u)
  if [[ ! -d "$cache" ]]; then mkdir -m 700 "$cache"; fi
  if [[ -L "$cache" || ! -O "$cache" ]]; then echo "refusing $cache: not a folder of ours" >&2; exit 2; fi
}

# bench_photo_ppm: makes $cache/photo.ppm once. Elephants_3840x2160.jpg is
# already the size we want; any other photo is scaled and cropped to it.
bench_photo_ppm() {
  [[ -f "$cache/photo.ppm" ]] && return 0
  local photo=/usr/share/backgrounds/mate/abstract/Elephants_3840x2160.jpg
  [[ -f "$photo" ]] || photo=$(ls /usr/share/backgrounds/mate/nature/*.jpg | head -1)
  "$convert" "$photo" -resize '3840x2160^' -gravity center -extent 3840x2160 -type TrueColor "$cache/photo.ppm"
}

declare -A times
# time_run KEY command...: appends the wall time in microseconds to times[KEY].
time_run() {
  local key=$1; shift
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  t1=$(date +%s%N)
  times[$key]+="$(( (t1 - t0) / 1000 )) "
}

# median "list of numbers"
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
