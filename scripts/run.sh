#!/usr/bin/env bash
# Installs what is missing, builds and starts Tavorn Image (a picture path may follow,
# relative to the folder the command is run from).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" run
cmake -S "$root" -B "$root/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build-release" --target tavorn-image tavorn
exec "$root/build-release/src/app/tavorn-image" "$@"
