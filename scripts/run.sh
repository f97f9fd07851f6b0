#!/usr/bin/env bash
# Builds the viewer and runs it with the simulated camera: in a window where a
# display is reachable, otherwise a short headless demo that writes a screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."

# CSI_APP=PATH runs that program as it is (a test's own build), without
# installing or building anything.
APP=${CSI_APP:-}
if [ -z "$APP" ]; then
  scripts/install-deps.sh run
  # Preset run: csi_app alone, in build-run/, without tests or benchmarks.
  cmake --preset run >/dev/null
  cmake --build --preset run -j "$(nproc)"
  APP=build-run/csi_app
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$APP" --display=sdl --camera=sim "$@"
fi

echo "run: no display is reachable (DISPLAY is not set), so here is a headless demo instead:"
echo "run: 640x480, capture for ten frames, stop, screenshot, close."
echo "run: for a window, run this on a desktop; to script it yourself: $APP --display=headless --script=FILE"
mkdir -p out
cat > out/demo.script <<'SCRIPT'
# down to 640x480 so the whole frame fits the screen, start capture, let
# some frames through, stop, keep a picture, close
key /
click 20 10
frames 10
click 75 10
screenshot out/demo.png
close
SCRIPT
"$APP" --display=headless --camera=sim --script=out/demo.script "$@"
echo "run: wrote out/demo.png"
