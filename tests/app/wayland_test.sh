#!/usr/bin/env bash
# The real program on a Wayland desktop: a headless Weston, the program with
# Qt's Wayland platform and a photo on its command line. It must generate
# "preview.jpg" and show its window (a toplevel surface with a buffer).
set -uo pipefail
program=$1
photo=$2
command -v weston >/dev/null || { echo "weston ausente"; exit 77; }
ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 || { echo "qt6-wayland ausente"; exit 77; }

[ -f "$photo" ] || { echo "FALHOU: a foto $photo não existe: instale mate-backgrounds (scripts/install-deps.sh)"; exit 1; }

work=$(mktemp -d)
weston_pid=
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FALHOU: $*" >&2; echo "--- weston:"; tail -20 "$work/weston.log"; echo "--- programa:"; grep -v '^\[' "$work/program.log" | tail -20; exit 1; }

mkdir -m 700 "$work/run" "$work/home" "$work/tmp" "$work/prog"
cp "$program" "$work/prog/tavorn-image"
cp "$photo" "$work/foto.jpg"
export XDG_RUNTIME_DIR=$work/run HOME=$work/home TMPDIR=$work/tmp
export XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
socket=tavorn-teste
weston --backend=headless-backend.so --socket=$socket --idle-time=0 --width=1280 --height=1024 \
  >"$work/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/$socket" ] && break; sleep 0.1; done
[ -S "$XDG_RUNTIME_DIR/$socket" ] || fail "o Weston não abriu o socket"

unset DISPLAY
WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client \
  "$work/prog/tavorn-image" "$work/foto.jpg" >"$work/program.log" 2>&1 &
program_pid=$!

private=$work/tmp/tavorn-image-$(id -u)
for _ in $(seq 600); do
  preview=$(ls "$private"/copia-*/preview.jpg 2>/dev/null | head -1)
  [ -n "$preview" ] && [ -s "$preview" ] && break
  kill -0 "$program_pid" 2>/dev/null || fail "o programa terminou"
  sleep 0.1
done
[ -n "${preview:-}" ] || fail "preview.jpg não foi gerado"
identify "$preview" >/dev/null || fail "preview.jpg ilegível"

# The window: a toplevel titled like the program whose surface got a buffer.
for _ in $(seq 200); do
  grep -q 'xdg_toplevel@[0-9]*\.set_title("Tavorn Image' "$work/program.log" \
    && grep -q 'wl_surface@[0-9]*\.attach(wl_buffer' "$work/program.log" && break
  sleep 0.1
done
grep -q 'xdg_toplevel@[0-9]*\.set_title("Tavorn Image' "$work/program.log" || fail "nenhuma janela de nível superior"
grep -q 'wl_surface@[0-9]*\.attach(wl_buffer' "$work/program.log" || fail "a janela não foi desenhada"
kill -0 "$program_pid" 2>/dev/null || fail "o programa terminou"
echo "Wayland ok: $preview"
