# The glass-to-glass latency probe through a loop closed on this machine: a
# private X server shows the viewer's window, and GStreamer's screen source
# on that window's area is the camera that sees it. Every flash is seen and
# its stages add up to the whole; a delay in the viewer's own pipeline or in a
# network camera's sender moves the figure by that delay; a camera that sees
# something else misses every flash, one whose picture moves by itself is
# refused; and headless, a signal and a lost display end the run as the
# status rules say.
. "$(dirname "$0")/lib/e2e.bash" "$@"
need Xvfb xdotool gst-inspect-1.0 gst-launch-1.0 awk
for element in ximagesrc jpegenc rtpjpegpay; do
  gst-inspect-1.0 $element >/dev/null 2>&1 || skip "GStreamer's $element is not installed"
done

# The viewer's 640x480 window, centred on a 1024x768 server (no window
# manager moves it): the camera's view of it.
SCREEN_W=1024
SCREEN_H=768
LEFT=$(((SCREEN_W - 640) / 2))
TOP=$(((SCREEN_H - 480) / 2))
FRAME_MS=33.3  # the camera's 30 frames a second

# A free display number, and an X server on it; $XVFB is its pid.
start_server() {
  start_xvfb "${SCREEN_W}x${SCREEN_H}x24"
  trap 'kill -KILL $XVFB 2>/dev/null; for pid in ${VIEWER:-} ${SENDER:-}; do kill -KILL $pid 2>/dev/null; done' EXIT
}

# The screen source on the window's area, at a fixed rate, then EXTRA.
window_camera() {
  echo "gst:ximagesrc display-name=:$DISPLAY_NUMBER use-damage=false startx=$LEFT starty=$TOP" \
    "endx=$((LEFT + 639)) endy=$((TOP + 479)) ! videorate ! video/x-raw,framerate=30/1 ${1:-}"
}

# viewer LABEL CAMERA [ARG]...: the viewer on the test's server, at most the run bound.
viewer() {
  local label=$1 camera=$2
  shift 2
  DISPLAY=:$DISPLAY_NUMBER SDL_VIDEODRIVER=x11 run "$label" --display=sdl --debug=none \
    "--camera=$camera" "$@"
}

# The same in the background; $VIEWER is its pid.
viewer_background() {
  local label=$1 camera=$2
  shift 2
  DISPLAY=:$DISPLAY_NUMBER SDL_VIDEODRIVER=x11 "$APP" --display=sdl --screen=640x480 --debug=none \
    "--camera=$camera" "$@" >"$OUT/$label.out" 2>"$OUT/$label.err" &
  VIEWER=$!
}

# Whether child PID has ended (a zombie not waited for yet counts).
exited() { [ ! -e /proc/$1 ] || grep -q '^[0-9]* (.*) Z' /proc/$1/stat 2>/dev/null; }

# p50 LABEL STREAM: the median of the probe's summary line.
p50() {
  sed -n 's/^latency-probe: .* glass-to-glass p50=\([0-9.]*\) .*/\1/p' "$OUT/$1.$2"
}

# Every one of COUNT flashes seen, each line and the summary saying so, and
# the stages' medians adding up to the headline's within a frame.
expect_all_seen() {  # LABEL COUNT
  local label=$1 count=$2 seen stages
  expect_status "$label" 0
  stages='[a-z+]+ [0-9.]+( \([a-z ]+\))?(, [a-z+]+ [0-9.]+( \([a-z ]+\))?)* ms'
  seen=$(grep -cE "^latency-probe: flash [0-9]+ \(to (white|black)\) seen after [0-9.]+ ms: $stages\$" "$OUT/$label.err")
  [ "$seen" -eq "$count" ] || { cat "$OUT/$label.err" >&2; fail "$label: $seen of $count flash lines say seen"; }
  grep -qE "^latency-probe: $count flashes, $count seen, glass-to-glass p50=[0-9.]+ p99=[0-9.]+ max=[0-9.]+ ms; stages p50: $stages\$" \
    "$OUT/$label.err" || { cat "$OUT/$label.err" >&2; fail "$label: no summary of $count seen flashes by stage"; }
  sed -n 's/^latency-probe: .* p50=\([0-9.]*\) .*; stages p50: \(.*\) ms$/\1 \2/p' "$OUT/$label.err" |
    awk -v f="$FRAME_MS" '{ sum = 0; for (i = 2; i <= NF; i++) if ($i ~ /^[0-9.]+,?$/) sum += $i;
      d = sum - $1; if (d < 0) d = -d; if (d > f) { print "stages add up to " sum ", not " $1; exit 1 } }' ||
    fail "$label: the stages do not add up to the headline within a frame"
}

start_server

# The loop as it stands: every flash seen, in a positive time below 200 ms.
# The window is where the camera looks (checked while the probe runs).
viewer_background direct "$(window_camera)" --latency-probe=5 --stats
WID=$(DISPLAY=:$DISPLAY_NUMBER timeout "$AWAIT_BOUND_S" xdotool search --sync --pid $VIEWER --name '^CSI_APP' 2>/dev/null | head -1)
[ -n "$WID" ] || fail "direct: no window titled CSI_APP"
eval "$(DISPLAY=:$DISPLAY_NUMBER xdotool getwindowgeometry --shell "$WID")"
[ "$X,$Y,$WIDTH,$HEIGHT" = "$LEFT,$TOP,640,480" ] || fail "direct: the window is at $X,$Y ${WIDTH}x$HEIGHT, not where the camera looks"
timeout --kill-after=5 "$RUN_BOUND_S" tail --pid=$VIEWER -f /dev/null
wait $VIEWER
STATUS=$?
VIEWER=
expect_all_seen direct 5
DIRECT=$(p50 direct err)
# The total line carries the median, last.
grep -qE "^stats: total .* glass_ms=$DIRECT\$" "$OUT/direct.err" ||
  { grep '^stats: total' "$OUT/direct.err" >&2; fail "direct: the total line does not end with glass_ms=$DIRECT"; }
awk -v m="$DIRECT" 'BEGIN { exit !(m > 0 && m < 200) }' || fail "direct: p50 $DIRECT ms is not within 0..200"

# A known delay in the camera's pipeline, through a network camera: a
# sender films the window and streams it as RTP/JPEG, and the viewer's
# camera receives it. The receiver knows the frames only from their arrival,
# so whatever time the figure is taken to (capture, arrival or read), a
# delay in the sender is a delay in it; a queue after the screen source in
# the viewer's own pipeline would delay the frames but not their capture
# times. The sender's sink keeps to the clock, so its queue holds each
# frame exactly its threshold.
PORT=$(free_udp_port) || skip "no free UDP port"
RECEIVER="gst:udpsrc address=127.0.0.1 port=$PORT caps=\"application/x-rtp,media=video,encoding-name=JPEG,payload=26,clock-rate=90000\" ! rtpjpegdepay ! jpegdec"
# network LABEL [DELAY]: a probe of 5 flashes through the sender, with DELAY in it.
network() {
  local label=$1 delay=${2:-}
  # shellcheck disable=SC2086 # the pipeline is words for gst-launch
  gst-launch-1.0 -q ximagesrc display-name=:$DISPLAY_NUMBER use-damage=false startx=$LEFT starty=$TOP \
    endx=$((LEFT + 639)) endy=$((TOP + 479)) ! videorate ! video/x-raw,framerate=30/1 $delay \
    ! videoconvert ! video/x-raw,format=I420 ! jpegenc ! rtpjpegpay ! udpsink host=127.0.0.1 port=$PORT \
    >"$OUT/$label.sender" 2>&1 &
  SENDER=$!
  viewer "$label" "$RECEIVER" --latency-probe=5 --stats
  kill $SENDER
  wait $SENDER 2>/dev/null
  SENDER=
  expect_all_seen "$label" 5
}
network streamed
STREAMED=$(p50 streamed err)
network delayed "! queue max-size-buffers=0 max-size-bytes=0 max-size-time=0 min-threshold-time=100000000"
DELAYED=$(p50 delayed err)
awk -v d="$STREAMED" -v l="$DELAYED" -v f="$FRAME_MS" 'BEGIN { r = l - d; exit !(r >= 100 - 2 * f && r <= 100 + 2 * f) }' ||
  fail "delayed: the median rose from $STREAMED to $DELAYED ms, not by 100 ms give or take two frames"
echo "median $DIRECT ms; streamed $STREAMED ms, with 100 ms added in the sender $DELAYED ms"

# The same loop with a queue in the viewer's own pipeline, after the screen
# source: the frames' capture times stay, their arrival moves, and the
# headline, which runs to the screen, moves with it. (A sink that does not
# wait for the clock lets the queue hold each frame a frame less than its
# threshold; two frames either way cover it.)
QUEUE="! queue max-size-buffers=0 max-size-bytes=0 max-size-time=0 min-threshold-time=150000000"
viewer unqueued "$(window_camera)" --latency-probe=7 --stats
expect_all_seen unqueued 7
UNQUEUED=$(p50 unqueued err)
viewer queued "$(window_camera "$QUEUE")" --latency-probe=7 --stats
expect_all_seen queued 7
QUEUED=$(p50 queued err)
awk -v d="$UNQUEUED" -v l="$QUEUED" -v f="$FRAME_MS" 'BEGIN { r = l - d; exit !(r >= 150 - 2 * f && r <= 150 + 2 * f) }' ||
  fail "queued: the headline rose from $UNQUEUED to $QUEUED ms, not by 150 ms give or take two frames"
grep -qE '^latency-probe: 7 flashes, 7 seen, .*; stages p50: camera [0-9.]+, transport [0-9.]+, wait [0-9.]+, draw [0-9.]+ ms$' \
  "$OUT/queued.err" || fail "queued: the screen source's capture times do not give four stages"
# Each flash is shown at a random moment of the camera's frame period, so
# their camera stages spread over it (shown right after a frame, as a probe
# tied to the frame clock does, they would all lie within a millisecond).
# Fourteen flashes all within a third of the period by chance: 6 in 10^6.
sed -n 's/^latency-probe: flash [0-9]* .* seen after .*: camera \([0-9.]*\),.*/\1/p' \
  "$OUT/unqueued.err" "$OUT/queued.err" |
  awk -v f="$FRAME_MS" 'NR == 1 { lo = hi = $1 } { if ($1 < lo) lo = $1; if ($1 > hi) hi = $1 }
    END { if (NR < 14 || hi - lo < f / 3) { print NR " flashes, camera stages " lo " to " hi " ms"; exit 1 } }' ||
  fail "the flashes' camera stages do not spread over the frame period"
echo "with 150 ms queued in the viewer's pipeline: $UNQUEUED ms, then $QUEUED ms"

# A camera whose picture moves by itself: the sim, watched where its black
# bar meets the bright end of the grey ramp that scrolls down the picture
# (once a second). Refused before any flash, status 1.
viewer moving sim --latency-probe=5 --latency-region=1120,0,160,128
expect_status moving 1
expect_in moving err "latency-probe: the picture moved by itself before any flash"
expect_not_in moving err "flash 1"

# A camera that sees something else: every flash missed and named, and the
# reason, status 1; the summary still says how many.
viewer blind "gst:videotestsrc pattern=black" --latency-probe=3
expect_status blind 1
missed=$(grep -cE '^latency-probe: flash [1-3] \(to (white|black)\) missed: not seen within 2 s$' "$OUT/blind.err")
[ "$missed" -eq 3 ] || { cat "$OUT/blind.err" >&2; fail "blind: $missed of 3 flashes named missed"; }
expect_in blind err "latency-probe: 3 flashes, 0 seen"
expect_in blind err "latency-probe: the camera saw no flash: is it pointed at the window?"
expect_not_in blind err "seen after"
expect_not_in blind err "moved by itself"

# In a script, between other commands: the line on standard output, the
# per-flash lines only with --stats. A region the picture holds is watched;
# one it does not hold is named with the picture's size.
script=$(write_script probe.script "key C" "frames 3" "latency-probe 3" "expect glass_ms > 0" \
  "expect glass_ms < 200" "stats" "close")
viewer script "$(window_camera)" --script="$script" --latency-region=0,0,640,512
expect_status script 0
grep -qE '^latency-probe: 3 flashes, 3 seen, glass-to-glass p50=[0-9.]+ ' "$OUT/script.out" ||
  { cat "$OUT/script.out" "$OUT/script.err" >&2; fail "script: no summary of 3 seen flashes on standard output"; }
grep -qE '^stats: time=.* glass_ms=[0-9.]+$' "$OUT/script.out" || fail "script: the next command did not run, or its line lacks glass_ms"
expect_not_in script err "latency-probe"
viewer outside "$(window_camera)" --latency-probe=2 --latency-region=1200,1000,100,100
expect_status outside 1
expect_in outside err "latency-probe: --latency-region=1200,1000,100,100 does not lie inside the camera's 1280x1024 picture"

# No glass, no probe: launcher errors before anything runs.
run headless --display=headless --latency-probe=3
expect_status headless 2
expect_in headless err "csi_app: --latency-probe needs the sdl display: headless has no window to flash (--display=sdl)"
run with_script --display=headless --latency-probe --script="$script"
expect_status with_script 2
expect_in with_script err "csi_app: --latency-probe and --script: the script can run the probe itself, as latency-probe N"
run headless_script --display=headless --script="$(write_script headless.script "latency-probe 3")"
expect_status headless_script 1
expect_in headless_script err "script:1: latency-probe: needs the sdl display; headless has no window to flash"

# A signal during the probe: the signalled status and its line, at once.
viewer_background signalled "$(window_camera)" --latency-probe=100 --stats
await grep -q "flash 1 " "$OUT/signalled.err" || { kill -KILL $VIEWER; fail "signalled: the probe never timed a flash"; }
kill -TERM $VIEWER
wait $VIEWER
STATUS=$?
VIEWER=
expect_status signalled 143
expect_in signalled err "csi_app: stopped by SIGTERM"

# The display lost during the probe: status 1 and the loss said. The camera
# here is no client of the dying server: the screen source's own
# connection would die with it, and GStreamer's thread with it.
viewer_background lost "gst:videotestsrc pattern=black" --latency-probe=100 --stats
await grep -q "flash 1 " "$OUT/lost.err" || { kill -KILL $VIEWER; fail "lost: the probe never judged a flash"; }
kill -KILL $XVFB
wait $XVFB 2>/dev/null
await exited $VIEWER || { kill -KILL $VIEWER; fail "lost: the viewer did not end"; }
wait $VIEWER
STATUS=$?
VIEWER=
rm -f /tmp/.X11-unix/X$DISPLAY_NUMBER /tmp/.X$DISPLAY_NUMBER-lock
expect_status lost 1
expect_in lost err "csi_app: display lost"
echo "PASS"
