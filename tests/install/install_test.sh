#!/usr/bin/env bash
# The installed tree and the Debian package: the files a desktop needs, each
# checked by the validator its format has.
set -euo pipefail
build=$1
src=$2
driver=${3:-} # drives the installed program through a download (needs Xlib)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FALHOU: $*" >&2; exit 1; }

expected=(
  usr/bin/tavorn-image
  usr/bin/tavorn
  usr/share/applications/tavorn-image.desktop
  usr/share/metainfo/br.com.tavorn.TavornImage.metainfo.xml
  usr/share/man/man1/tavorn.1
  usr/share/icons/hicolor/scalable/apps/tavorn-image.svg
)
for s in 16 32 48 64 128 256; do expected+=("usr/share/icons/hicolor/${s}x${s}/apps/tavorn-image.png"); done

check_tree() {
  local root=$1
  for f in "${expected[@]}"; do [ -s "$root/$f" ] || fail "$f ausente em $root"; done
  for s in 16 32 48 64 128 256; do
    dims=$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/${s}x${s}/apps/tavorn-image.png")
    [ "$dims" = "${s}x${s}" ] || fail "ícone de $s pixels tem $dims"
  done
  [ -x "$root/usr/bin/tavorn-image" ] && [ -x "$root/usr/bin/tavorn" ] || fail "programas sem permissão de execução"
}

# 1. cmake --install into a scratch prefix.
cmake --install "$build" --prefix "$work/inst/usr" >/dev/null
check_tree "$work/inst"
desktop-file-validate "$work/inst/usr/share/applications/tavorn-image.desktop"
grep -q '^Categories=Graphics;RasterGraphics;Viewer;$' "$work/inst/usr/share/applications/tavorn-image.desktop" \
  || fail "categorias do desktop entry"
for m in image/bmp image/jpeg image/png image/gif image/vnd.zbrush.pcx image/webp image/tiff image/avif image/heic; do
  grep -q "^MimeType=.*$m;" "$work/inst/usr/share/applications/tavorn-image.desktop" || fail "MimeType sem $m"
done
appstreamcli validate --no-net "$work/inst/usr/share/metainfo/br.com.tavorn.TavornImage.metainfo.xml"
# The scalable icon is the same drawing as the bitmaps: compare at 256 pixels.
rsvg-convert -w 256 -h 256 "$work/inst/usr/share/icons/hicolor/scalable/apps/tavorn-image.svg" -o "$work/svg256.png"
differ=$(compare -metric AE -fuzz 12% "$work/svg256.png" \
  "$work/inst/usr/share/icons/hicolor/256x256/apps/tavorn-image.png" null: 2>&1 || true)
[ "${differ%%.*}" -lt 600 ] || fail "o SVG difere do ícone desenhado em $differ pixels"

# 2. The man page: clean for groff, and every command of --help documented.
LC_ALL=C.UTF-8 groff -man -ww -z -K utf8 "$work/inst/usr/share/man/man1/tavorn.1" 2>"$work/groff.txt"
[ ! -s "$work/groff.txt" ] || { cat "$work/groff.txt"; fail "avisos do groff"; }
commands=$("$work/inst/usr/bin/tavorn" --help | sed -n 's/^  \([a-z]\+\) .*/\1/p')
[ -n "$commands" ] || fail "tavorn --help sem comandos"
for c in $commands; do
  grep -q "^\.BI \"$c " "$work/inst/usr/share/man/man1/tavorn.1" || fail "comando $c ausente da página de manual"
  for opt in $("$work/inst/usr/bin/tavorn" "$c" --help | grep -o -- '--[a-z-]\+' | sort -u); do
    grep -q -- "$(echo "$opt" | sed 's/-/\\\\-/g')" "$work/inst/usr/share/man/man1/tavorn.1" \
      || fail "opção $opt de $c ausente da página de manual"
  done
done

# 3. The Debian package: its file list and its run-time dependencies.
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" >/dev/null)
deb=$(ls "$work"/pkg/*.deb)
dpkg-deb -x "$deb" "$work/deb"
check_tree "$work/deb"
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 libqt6gui6 libqt6core6 libjpeg62-turbo libpng16-16 libgif7 qt6-qpa-plugins xdg-utils; do
  echo "$depends" | grep -q "$d" || fail "Depends sem $d: $depends"
done
extra=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' | grep -v '/$' \
  | grep -v -e '^usr/bin/tavorn' -e '^usr/share/applications/' -e '^usr/share/metainfo/' \
            -e '^usr/share/man/man1/tavorn.1' -e '^usr/share/icons/hicolor/' || true)
[ -z "$extra" ] || fail "arquivos inesperados no pacote: $extra"
# 4. Run from the installed, read-only tree by a user who cannot write there:
# the settings land in that user's config folder and nothing in the program's.
if [ "$(id -u)" = 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
  as_user=()
  chmod a-w "$work/inst/usr/bin"
fi
chmod 755 "$work" "$work/inst" "$work/inst/usr" "$work/inst/usr/bin"
home=$work/user
mkdir -m 700 "$home"
[ "$(id -u)" = 0 ] && chown 65534:65534 "$home"
before=$(ls -A "$work/inst/usr/bin")
env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home" TMPDIR="$home" \
    "${as_user[@]}" "$work/inst/usr/bin/tavorn-image" >"$work/run.txt" 2>&1 &
pid=$!
for _ in $(seq 1 300); do
  [ -s "$home/.config/tavorn-image/config.cfg" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
[ -s "$home/.config/tavorn-image/config.cfg" ] || { cat "$work/run.txt"; fail "config.cfg não foi gravado na pasta do usuário"; }
[ "$(ls -A "$work/inst/usr/bin")" = "$before" ] || fail "arquivos gravados na pasta do programa: $(ls -A "$work/inst/usr/bin")"
# A second start reads them back: with "Animar aplicativo" turned off in the file
# (its first byte), a start that did not find it would write the defaults again.
printf '\0' | dd of="$home/.config/tavorn-image/config.cfg" bs=1 count=1 conv=notrunc status=none
cp "$home/.config/tavorn-image/config.cfg" "$work/changed.cfg"
env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home" TMPDIR="$home" \
    "${as_user[@]}" "$work/inst/usr/bin/tavorn-image" >"$work/run.txt" 2>&1 &
pid=$!
# Its window shows only after the settings were read (or written anew).
shown=
for _ in $(seq 1 300); do
  kill -0 "$pid" 2>/dev/null || break
  xwininfo -name "Tavorn Image" 2>/dev/null | grep -q 'Map State: IsViewable' && { shown=1; break; }
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null || { cat "$work/run.txt"; fail "o programa instalado terminou na segunda partida"; }
[ -n "$shown" ] || { cat "$work/run.txt"; fail "a janela do programa instalado não apareceu na segunda partida"; }
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
cmp -s "$home/.config/tavorn-image/config.cfg" "$work/changed.cfg" || fail "config.cfg da pasta do usuário não foi lido de volta"
[ "$(find "$home" -name config.cfg | wc -l)" = 1 ] || fail "outro config.cfg gravado: $(find "$home" -name config.cfg)"
[ "$(ls -A "$work/inst/usr/bin")" = "$before" ] || fail "arquivos gravados na pasta do programa na segunda partida"

# 5. A download in the installed program by the same user, from a loopback
# server: the picture lands in "Download" beside erro.log, in the user's data
# folder, and nothing beside the program.
if [ -n "$driver" ]; then
  stored=$home/.local/share/tavorn-image/Download/imagem.png
  env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
      XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home" TMPDIR="$home" \
      "${as_user[@]}" "$work/inst/usr/bin/tavorn-image" >"$work/run.txt" 2>&1 &
  pid=$!
  if ! "$driver" "$stored"; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    cat "$work/run.txt"
    fail "o download no programa instalado não chegou a $stored"
  fi
  kill -0 "$pid" 2>/dev/null || { cat "$work/run.txt"; fail "o programa instalado terminou durante o download"; }
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ "$(identify -format '%wx%h' "$stored")" = 40x30 ] || fail "a imagem baixada não é a servida"
  [ "$(stat -c %u "$stored")" = "$(stat -c %u "$home")" ] || fail "a imagem baixada não pertence ao usuário"
  [ ! -e "$stored.part" ] || fail "sobrou $stored.part"
  [ "$(ls -A "$work/inst/usr/bin")" = "$before" ] || fail "arquivos gravados na pasta do programa pelo download"
else
  echo "download no programa instalado não testado: sem Xlib"
fi
echo "instalação e pacote ok"
