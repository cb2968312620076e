#!/usr/bin/env bash
# The real program on a private session bus with the accessibility bus: its
# main window's buttons read back through AT-SPI by name.
set -uo pipefail
program=$1
here=$(dirname "$0")
command -v dbus-run-session >/dev/null || { echo "dbus ausente"; exit 77; }
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "python3-pyatspi ausente"; exit 77; }
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "at-spi2-core ausente"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/home" "$work/tmp" "$work/prog" "$work/run"
cp "$program" "$work/prog/tavorn-image"
export HOME=$work/home TMPDIR=$work/tmp XDG_RUNTIME_DIR=$work/run
export XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0
dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately &
  launcher=$!
  # The program joins the accessibility bus only if it is up when it starts.
  bus_up() {
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null \
      | grep -q "string \"unix:"
  }
  for _ in $(seq 100); do bus_up && break; sleep 0.1; done
  bus_up || { echo "FALHOU: o barramento de acessibilidade não subiu"; kill $launcher; exit 1; }
  "$0/prog/tavorn-image" &
  pid=$!
  /usr/bin/python3 "$1/atspi_read.py" "Abrir imagem" "Salvar imagem" "Capturar tela" "Explorar imagens" "Configurações" "Fechar"
  status=$?
  kill $pid $launcher 2>/dev/null
  wait 2>/dev/null
  exit $status
' "$work" "$here"
