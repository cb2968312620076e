#!/usr/bin/env bash
# Runs a window test on an X server of its own. ctest runs tests side by side,
# and on a shared server one test's XTEST clicks and keys, pointer moves and
# focus changes land in another test's windows.
set -euo pipefail
command -v Xvfb >/dev/null || { echo "own-display: Xvfb não encontrado" >&2; exit 1; }
exec {fd}<> <(:)
# -noreset: after its last client leaves, a resetting server refuses the next
# one for a moment, and a test that starts a program twice meets that gap.
Xvfb -displayfd "$fd" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT
# The server writes its display number once it accepts connections.
read -r -t 30 -u "$fd" number || { echo "own-display: Xvfb não iniciou" >&2; exit 1; }
export DISPLAY=":$number"
unset WAYLAND_DISPLAY XDG_SESSION_TYPE
"$@"
