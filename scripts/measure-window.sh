#!/usr/bin/env bash
# Measures, in one run, what a live 1280x1024 view at 30 fps costs headless
# and in the SDL window under Xvfb: CPU time per frame (utime + stime from
# /proc/PID/stat), their ratio, and resident memory (VmRSS, VmHWM); then the
# unpaced worker rate on one core, headless and in the window.
#   scripts/measure-window.sh [CSI_APP] [FRAMES]
# Needs Xvfb and xvfb-run (scripts/install-deps.sh test). Figures go to
# standard output; logs to out/measure-window/.
set -euo pipefail
cd "$(dirname "$0")/.."
APP=$(realpath "${1:-build/csi_app}")
FRAMES=${2:-300}
UNPACED_FRAMES=${UNPACED_FRAMES:-3000}
CORE=${MEASURE_CORE:-$(($(nproc) - 1))}

if [ -z "${MEASURE_UNDER_XVFB:-}" ]; then
  # Larger than the 1280x1049 screen, so the window starts at zoom 1.
  MEASURE_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" bash "$0" "$APP" "$FRAMES"
fi
OUT=out/measure-window
rm -rf "$OUT"
mkdir -p "$OUT"
TICKS=$(getconf CLK_TCK)
# The X server of this run, whose copying of the window's image is part of
# what showing it costs.
XVFB_PID=$(ps -eo pid=,args= | awk -v display="$DISPLAY" '$2 ~ /Xvfb$/ && $3 == display {print $1; exit}')
[ -n "$XVFB_PID" ] || { echo "measure: cannot find the Xvfb of $DISPLAY" >&2; exit 1; }

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
status_kib() { awk -v key="$2:" '$1 == key {print $2}' "/proc/$1/status"; }
now_ns() { date +%s%N; }

# Waits until the debug file holds COUNT marker lines (the script's F12 keys).
await_marker() {  # FILE COUNT PID
  local tries=0
  local seen
  while seen=$(grep -c "Pressed key 0x7b" "$1" 2>/dev/null); [ "${seen:-0}" -lt "$2" ]; do
    kill -0 "$3" 2>/dev/null || { echo "measure: csi_app ended early" >&2; cat "$OUT"/*.err >&2; exit 1; }
    tries=$((tries + 1))
    [ $tries -le 60000 ] || { echo "measure: no marker $2 in $1" >&2; exit 1; }
    sleep 0.005
  done
}

# Runs one view: LABEL DISPLAY CAMERA FRAMES [taskset prefix...]; sets
# CPU_MS (per frame), X_MS (the X server's CPU per frame), RSS_KIB, HWM_KIB,
# RATE (frames a second).
measure() {
  local label=$1 display=$2 camera=$3 frames=$4
  shift 4
  local script="$OUT/$label.script" debug="$OUT/$label.debug"
  printf '%s\n' "click 20 10" "frames 30" "key 0x7B" "frames $frames" "key 0x7B" "sleep 600000" >"$script"
  SDL_VIDEODRIVER=x11 "$@" "$APP" --display="$display" --screen=1280x1049 --camera="$camera" \
    --debug="$debug" --script="$script" >"$OUT/$label.out" 2>"$OUT/$label.err" &
  local pid=$!
  await_marker "$debug" 1 $pid
  local t0 c0 t1 c1 x0 x1
  c0=$(cpu_ticks $pid)
  x0=$(cpu_ticks "$XVFB_PID")
  t0=$(now_ns)
  await_marker "$debug" 2 $pid
  c1=$(cpu_ticks $pid)
  x1=$(cpu_ticks "$XVFB_PID")
  t1=$(now_ns)
  RSS_KIB=$(status_kib $pid VmRSS)
  HWM_KIB=$(status_kib $pid VmHWM)
  kill -TERM $pid
  wait $pid || true
  CPU_MS=$(awk -v c=$((c1 - c0)) -v t="$TICKS" -v f="$frames" 'BEGIN {printf "%.3f", c * 1000 / t / f}')
  X_MS=$(awk -v c=$((x1 - x0)) -v t="$TICKS" -v f="$frames" 'BEGIN {printf "%.3f", c * 1000 / t / f}')
  RATE=$(awk -v d=$((t1 - t0)) -v f="$frames" 'BEGIN {printf "%.0f", f / (d / 1e9)}')
}

echo "measure: $APP, 1280x1024 frames on a 1280x1049 screen, Xvfb 1600x1200x24"
measure headless headless sim "$FRAMES"
HEADLESS_CPU=$CPU_MS HEADLESS_RSS=$RSS_KIB HEADLESS_HWM=$HWM_KIB
echo "headless 30 fps: ${HEADLESS_CPU} ms CPU per frame, resident ${HEADLESS_RSS} KiB (peak ${HEADLESS_HWM} KiB), ${RATE} fps"
measure window sdl sim "$FRAMES"
echo "window   30 fps: ${CPU_MS} ms CPU per frame, resident ${RSS_KIB} KiB (peak ${HWM_KIB} KiB), ${RATE} fps; the X server ${X_MS} ms per frame"
awk -v w="$CPU_MS" -v h="$HEADLESS_CPU" 'BEGIN {printf "window / headless CPU per frame: %.2fx\n", w / h}'
awk -v w="$CPU_MS" -v x="$X_MS" -v h="$HEADLESS_CPU" 'BEGIN {printf "window and X server / headless: %.2fx\n", (w + x) / h}'
awk -v w="$CPU_MS" 'BEGIN {printf "window at 30 fps: %.1f%% of a core\n", w * 30 / 10}'

measure headless_unpaced headless sim:fps=0 "$UNPACED_FRAMES" taskset -c "$CORE"
HEADLESS_RATE=$RATE
echo "unpaced on core $CORE, headless: ${HEADLESS_RATE} fps"
measure window_unpaced sdl sim:fps=0 "$UNPACED_FRAMES" taskset -c "$CORE"
echo "unpaced on core $CORE, window:   ${RATE} fps"
awk -v w="$RATE" -v h="$HEADLESS_RATE" 'BEGIN {printf "window / headless unpaced rate: %.2f\n", w / h}'
