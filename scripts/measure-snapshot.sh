#!/usr/bin/env bash
# Measures, in one run, how long /snapshot.png?now takes (the request's whole
# time as curl sees it) against a whole gst-launch-1.0 run that writes one PNG
# of the same picture size with pngenc, start-up included, taken in turn.
#   scripts/measure-snapshot.sh [CSI_APP] [RUNS]
# MEASURE_CORES (default 10,11) pins both. Prints each pair, then the medians
# and their ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
APP=$(realpath "${1:-build/csi_app}")
RUNS=${2:-11}
CORES=${MEASURE_CORES:-10,11}
OUT=$(mktemp -d)
trap 'kill "$PID" 2>/dev/null; wait "$PID" 2>/dev/null; rm -rf "$OUT"' EXIT
SOURCE="videotestsrc is-live=true pattern=smpte"

printf '%s\n' "key C" "sleep 600000" >"$OUT/script"
taskset -c "$CORES" "$APP" --display=headless --screen=1280x1049 --camera="gst:$SOURCE" \
  --http=127.0.0.1:0 --script="$OUT/script" 2>"$OUT/err" &
PID=$!
for _ in $(seq 200); do
  PORT=$(sed -n 's|^http: serving http://127.0.0.1:\([0-9]*\)/$|\1|p' "$OUT/err")
  [ -n "$PORT" ] && break
  sleep 0.05
done
[ -n "$PORT" ] || { echo "measure: csi_app did not serve" >&2; cat "$OUT/err" >&2; exit 1; }
sleep 1  # capture running, the web side's libraries loaded
echo "measure-snapshot: 1280x1049 screen, cores $CORES, load $(cut -d' ' -f1 /proc/loadavg)"
: >"$OUT/csi" && : >"$OUT/gst"
for run in $(seq "$RUNS"); do
  csi=$(curl -s -o "$OUT/snap.png" -w '%{time_total}' "http://127.0.0.1:$PORT/snapshot.png?now")
  start=$(date +%s%N)
  taskset -c "$CORES" gst-launch-1.0 -q videotestsrc num-buffers=1 pattern=smpte \
    ! video/x-raw,width=1280,height=1049,format=RGB ! pngenc ! filesink location="$OUT/gst.png"
  gst=$(awk -v d=$(($(date +%s%N) - start)) 'BEGIN {printf "%.4f", d / 1e9}')
  echo "$csi" >>"$OUT/csi" && echo "$gst" >>"$OUT/gst"
  echo "  run $run: snapshot $(awk -v s="$csi" 'BEGIN {printf "%.1f", s * 1000}') ms ($(stat -c %s "$OUT/snap.png") bytes)," \
    "gst-launch-1.0 pngenc run $(awk -v s="$gst" 'BEGIN {printf "%.1f", s * 1000}') ms ($(stat -c %s "$OUT/gst.png") bytes)"
done
median() { sort -g "$1" | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
awk -v c="$(median "$OUT/csi")" -v g="$(median "$OUT/gst")" \
  'BEGIN {printf "medians: snapshot %.1f ms, gst-launch-1.0 pngenc run %.1f ms, ratio %.2f\n", c * 1000, g * 1000, c / g}'
