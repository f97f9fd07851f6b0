# `frames N` waits for N frames the camera delivered, never for pictures of
# reads that delivered nothing: with nothing capturing, with the null camera
# (every read empty) and with a silent network camera it fails after 10 s
# without a frame, saying what came instead, and the run ends with status 1;
# the sim dropping every second read still gives N delivered frames. The
# runs go at once, so the three waits cost 10 s together.
. "$(dirname "$0")/lib/e2e.bash" "$@"

# value LINE KEY: the value after KEY= in a figures line.
value() {
  sed -E "s/.* $2=([^ ]+).*/\1/" <<<"$1"
}

# start LABEL OPTIONS...: a run in the background; its status goes to LABEL.status.
start() {
  local label=$1
  shift
  (
    run "$label" "$@"
    echo "$STATUS" >"$OUT/$label.status"
  ) &
}
finished() {  # LABEL WANTED
  STATUS=$(cat "$OUT/$1.status")
  expect_status "$1" "$2"
}

start idle --display=headless --camera=null \
  --script="$(write_script idle.script "frames 100000" "screenshot $OUT/never.png")"
start null --display=headless --camera=null \
  --script="$(write_script null.script "key c" "frames 12" "screenshot $OUT/null.png")"
if gst-inspect-1.0 udpsrc >/dev/null 2>&1; then
  port=$(free_udp_port) || fail "no free UDP port"
  silent="gst:udpsrc address=127.0.0.1 port=$port caps=\"application/x-rtp,media=video,encoding-name=JPEG,payload=26,clock-rate=90000\" ! rtpjpegdepay ! jpegdec"
  start silent --display=headless "--camera=$silent" \
    --script="$(write_script silent.script "key c" "frames 3" "screenshot $OUT/silent.png")"
fi
start sim --display=headless --camera=sim:fps=0:drop=2 \
  --script="$(write_script sim.script "key /" "key /" "key /" "key c" "frames 30" "key p" "stats" "close")"
wait

finished idle 1
expect_in idle err "script:1: frames 100000: 0 of 100000 frames delivered in 10 s (0 empty reads)"
[ ! -e "$OUT/never.png" ] || fail "the script went on after the failed wait"

finished null 1
grep -qE '^script:2: frames 12: 0 of 12 frames delivered in 10 s \([1-9][0-9]* empty reads?\)$' "$OUT/null.err" ||
  { cat "$OUT/null.err" >&2; fail "null: no line naming the empty reads"; }
[ ! -e "$OUT/null.png" ] || fail "null: the script went on after the failed wait"

if [ -e "$OUT/silent.status" ]; then
  finished silent 1
  # A read waits at most a second for a frame, so some ten came back empty.
  grep -qE '^script:2: frames 3: 0 of 3 frames delivered in 10 s \([1-9][0-9]* empty reads?\)$' "$OUT/silent.err" ||
    { cat "$OUT/silent.err" >&2; fail "silent: no line naming the empty reads"; }
fi

finished sim 0
line=$(grep '^stats: ' "$OUT/sim.out") || fail "sim: no stats line"
[ "$(value "$line" delivered)" -ge 30 ] || fail "sim: frames 30 ended before 30 frames came: $line"
[ "$(value "$line" empty)" -ge 29 ] || fail "sim: the drops did not happen: $line"
echo "PASS"
