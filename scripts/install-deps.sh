#!/usr/bin/env bash
# Installs what building, running and testing need (Debian 12, as root).
# Skips apt-get entirely when everything is already there.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

BUILD=(cmake ninja-build g++ pkg-config
       qt6-base-dev libgl-dev libx11-dev libxext-dev
       libjpeg62-turbo-dev libpng-dev zlib1g-dev libgif-dev libwebp-dev libtiff-dev libavif-dev libheif-dev
       libgtest-dev libbenchmark-dev)
RUN=(xdg-utils qt6-qpa-plugins qt6-translations-l10n fonts-dejavu-core)
TEST=(xvfb xauth x11-utils x11-xserver-utils libxtst6 imagemagick netpbm pngcheck libjpeg-turbo-progs
      mate-backgrounds desktop-file-utils appstream dpkg-dev file librsvg2-bin groff-base
      python3-skimage weston qt6-wayland dbus-daemon clang libclang-rt-14-dev python3-pyatspi at-spi2-core
      webp libavif-bin libheif-examples python3-pil)
BENCH=(libvips-tools curl wget python3 bc)

want=("${BUILD[@]}" "${RUN[@]}")
case "${1:-run}" in
  test) want+=("${TEST[@]}") ;;
  bench) want+=("${TEST[@]}" "${BENCH[@]}") ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "A instalar: ${missing[*]}"
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
