#!/usr/bin/env bash
# Measures what showing a live 1280x1024 view at 30 fps costs the process
# that shows it, in rounds taken in turn on the same pinned cores: csi_app
# headless, csi_app in its SDL window, gst-launch-1.0 into fakesink, and the
# same 5-5-5 frames through videoconvert into ximagesink. Each one's CPU a
# frame is the on-CPU time of all its threads (/proc/PID/task/*/schedstat,
# in ns) over a stretch of frames after a warm-up; the window's own cost is
# window minus headless, ximagesink's is ximagesink minus fakesink, and their
# ratio is taken round by round.
#   scripts/measure-window-pairs.sh [CSI_APP] [ROUNDS] [FRAMES]
# MEASURE_CORES (default 11,12) pins every run, MEASURE_X_CORES (default
# 13,14) the X server, so that its copying never takes their time. BEFORE_APP=PATH adds, in
# each round, the window of another csi_app build (an earlier one) over the
# same headless run. Needs Xvfb and xvfb-run and
# GStreamer's base plugins and tools (scripts/install-deps.sh test).
set -euo pipefail
cd "$(dirname "$0")/.."
APP=$(realpath "${1:-build/csi_app}")
ROUNDS=${2:-7}
FRAMES=${3:-240}
CORES=${MEASURE_CORES:-11,12}
X_CORES=${MEASURE_X_CORES:-13,14}
if [ -z "${MEASURE_UNDER_XVFB:-}" ]; then
  # Larger than the 1280x1049 screen, so the window starts at zoom 1.
  MEASURE_UNDER_XVFB=1 BEFORE_APP=${BEFORE_APP:-} exec xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" bash "$0" "$APP" "$ROUNDS" "$FRAMES"
fi
OUT=$(mktemp -d)
PID=
trap '[ -n "$PID" ] && kill "$PID" 2>/dev/null; wait 2>/dev/null; rm -rf "$OUT"' EXIT
# The newest X server of this display number: ours, just started.
XVFB_PID=$(ps -eo pid=,args= --sort=-start_time | awk -v display="$DISPLAY" '$2 ~ /Xvfb$/ && $3 == display {print $1; exit}')
[ -n "$XVFB_PID" ] || { echo "measure: cannot find the Xvfb of $DISPLAY" >&2; exit 1; }
taskset -pc "$X_CORES" "$XVFB_PID" >/dev/null
# The camera's 1280x1024 frames as the screen holds them: 5-5-5 RGB, 30 a second.
GST_SOURCE="videotestsrc is-live=true pattern=smpte ! video/x-raw,format=RGB15,width=1280,height=1024,framerate=30/1"

# On-CPU nanoseconds of every thread of PID so far.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%d", s}'; }

# Waits until the debug file holds COUNT marker lines (the script's F12 keys).
await_marker() {  # FILE COUNT
  local tries=0 seen
  while seen=$(grep -c "Pressed key 0x7b" "$1" 2>/dev/null); [ "${seen:-0}" -lt "$2" ]; do
    kill -0 "$PID" 2>/dev/null || { echo "measure: csi_app ended early" >&2; cat "$OUT"/err >&2; exit 1; }
    tries=$((tries + 1))
    [ $tries -le 60000 ] || { echo "measure: no marker $2 in $1" >&2; exit 1; }
    sleep 0.005
  done
}

# csi_app (the build $2, default CSI_APP) on display $1 (headless or sdl):
# CPU ms a frame over FRAMES frames between two marker keys, and the X
# server's over the same stretch.
measure_csi() {
  printf '%s\n' "click 20 10" "frames 30" "key 0x7B" "frames $FRAMES" "key 0x7B" "sleep 600000" >"$OUT/script"
  rm -f "$OUT/debug"
  SDL_VIDEODRIVER=x11 taskset -c "$CORES" "${2:-$APP}" --display="$1" --screen=1280x1049 --camera=sim \
    --debug="$OUT/debug" --script="$OUT/script" >/dev/null 2>"$OUT/err" &
  PID=$!
  await_marker "$OUT/debug" 1
  local c0 x0
  c0=$(cpu_ns $PID) x0=$(cpu_ns "$XVFB_PID")
  await_marker "$OUT/debug" 2
  local c1 x1
  c1=$(cpu_ns $PID) x1=$(cpu_ns "$XVFB_PID")
  kill -TERM $PID && wait $PID || true
  PID=
  awk -v c=$((c1 - c0)) -v x=$((x1 - x0)) -v f="$FRAMES" 'BEGIN {printf "%.4f %.4f", c / 1e6 / f, x / 1e6 / f}'
}

# gst-launch-1.0 with SINK after the source: CPU ms a frame over the frames
# of FRAMES / 30 seconds after a second's warm-up (the live source is paced
# by the clock, so the time gives the frames).
measure_gst() {
  # shellcheck disable=SC2086
  taskset -c "$CORES" gst-launch-1.0 -q $GST_SOURCE ! $1 >/dev/null 2>"$OUT/err" &
  PID=$!
  sleep 1
  local c0 x0 t0 c1 x1 t1
  c0=$(cpu_ns $PID) x0=$(cpu_ns "$XVFB_PID") t0=$(date +%s%N)
  sleep "$(awk -v f="$FRAMES" 'BEGIN {print f / 30}')"
  c1=$(cpu_ns $PID) x1=$(cpu_ns "$XVFB_PID") t1=$(date +%s%N)
  kill -0 $PID 2>/dev/null || { echo "measure: gst-launch-1.0 ended early" >&2; cat "$OUT/err" >&2; exit 1; }
  kill -INT $PID && wait $PID || true
  PID=
  awk -v c=$((c1 - c0)) -v x=$((x1 - x0)) -v t=$((t1 - t0)) \
    'BEGIN {f = t / 1e9 * 30; printf "%.4f %.4f", c / 1e6 / f, x / 1e6 / f}'
}

echo "measure-window-pairs: $APP, 1280x1024 frames at 30 fps on a 1280x1049 screen, Xvfb 1600x1200x24," \
  "cores $CORES (the X server $X_CORES), $FRAMES frames a run, load $(cut -d' ' -f1 /proc/loadavg)"
printf '%-6s %9s %9s %9s %9s %9s %9s %7s %9s %9s' round headless window own fakesink ximage own ratio x_window x_ximage
[ -z "${BEFORE_APP:-}" ] || printf ' %9s %7s' before_own ratio
printf '\n'
echo "columns: ms of CPU a frame; own = window - headless and ximage - fakesink; ratio = window's own / ximagesink's own;" \
  "x_ = the X server's; before_own = BEFORE_APP's window - headless"
: >"$OUT/rows"
for round in $(seq "$ROUNDS"); do
  # Each measure runs in a subshell: its failure has to end the script here.
  row=$(measure_csi headless)
  read -r headless _ <<<"$row"
  row=$(measure_csi sdl)
  read -r window xwindow <<<"$row"
  before=
  if [ -n "${BEFORE_APP:-}" ]; then
    row=$(measure_csi sdl "$BEFORE_APP")
    read -r before _ <<<"$row"
  fi
  row=$(measure_gst fakesink)
  read -r fake _ <<<"$row"
  row=$(measure_gst 'videoconvert ! ximagesink')
  read -r ximage xximage <<<"$row"
  awk -v r="$round" -v h="$headless" -v w="$window" -v f="$fake" -v i="$ximage" -v xw="$xwindow" -v xi="$xximage" \
    -v b="$before" 'BEGIN {
      printf "%-6s %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %7.2f %9.3f %9.3f", r, h, w, w - h, f, i, i - f, (w - h) / (i - f), xw, xi
      if (b != "") printf " %9.3f %7.2f", b - h, (b - h) / (i - f)
      printf "\n"
    }' |
    tee -a "$OUT/rows"
done
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
column_median() { awk -v c="$1" '{print $c}' "$OUT/rows" | median; }
echo "medians (ms of CPU a frame): window over headless $(column_median 4)," \
  "ximagesink over fakesink $(column_median 7), ratio $(column_median 8) (range $(awk '{print $8}' "$OUT/rows" | sort -g | head -1) to $(awk '{print $8}' "$OUT/rows" | sort -g | tail -1));" \
  "the X server $(column_median 9) for the window, $(column_median 10) for ximagesink"
if [ -n "${BEFORE_APP:-}" ]; then
  echo "before ($BEFORE_APP): window over headless $(column_median 11), ratio $(column_median 12)"
fi
