#!/usr/bin/env bash
# Installs what is missing, builds and starts Tavorn Image (a picture path may follow).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target tavorn-image tavorn
exec ./build/src/app/tavorn-image "$@"
