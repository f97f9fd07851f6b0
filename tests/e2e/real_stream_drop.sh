# A network camera on the loopback interface through the launcher: an
# RTP/JPEG sender is stopped mid-capture (the lost line, P shows the fill)
# and started again (the back line, P shows the picture). The script is fed
# step by step, each step after the line it waits for.
. "$(dirname "$0")/lib/e2e.bash" "$@"
need convert gst-launch-1.0
TOP=25
WAIT_BOUND_S=15

port=$(free_udp_port) || fail "no free UDP port"
sender=(gst-launch-1.0 -q videotestsrc is-live=true pattern=white
  ! video/x-raw,format=I420,width=320,height=240,framerate=30/1 ! jpegenc ! rtpjpegpay
  ! udpsink host=127.0.0.1 port="$port")
camera="gst:udpsrc address=127.0.0.1 port=$port caps=\"application/x-rtp,media=video,encoding-name=JPEG,payload=26,clock-rate=90000\" ! rtpjpegdepay ! jpegdec"

SENDER=
APP_PID=
cleanup() {
  [ -n "$SENDER" ] && kill "$SENDER" 2>/dev/null
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null
  exec 3>&- 2>/dev/null
}
trap cleanup EXIT

# wait_for TEXT: until the app's standard error holds TEXT, at most the
# bound; wait_for_file PATH: until the app wrote that screenshot.
wait_for() {
  wait_until "'$1' on standard error" grep -qF -- "$1" "$OUT/app.err"
}
wait_for_file() {
  wait_until "$1" test -s "$1"
}
wait_until() {  # WHAT COMMAND...
  local what=$1 waited=0
  shift
  until "$@"; do
    [ "$waited" -lt $((WAIT_BOUND_S * 10)) ] || { cat "$OUT/app.err" >&2; fail "no $what within ${WAIT_BOUND_S} s"; }
    sleep 0.1
    waited=$((waited + 1))
  done
}

"${sender[@]}" & SENDER=$!
mkfifo "$OUT/commands"
timeout --kill-after=5 "$RUN_BOUND_S" "$APP" --display=headless "--camera=$camera" --script="$OUT/commands" \
  >"$OUT/app.out" 2>"$OUT/app.err" &
APP_PID=$!
exec 3>"$OUT/commands"

printf '%s\n' "key /" "key p" "screenshot $OUT/before.png" "key c" "frames 10" "screenshot $OUT/live.png" >&3
wait_for_file "$OUT/live.png"
kill "$SENDER"; wait "$SENDER" 2>/dev/null; SENDER=
wait_for "gst camera: stream lost:"
printf '%s\n' "key s" "key p" "screenshot $OUT/lost.png" >&3
wait_for_file "$OUT/lost.png"

# Started without the script's write end, which would otherwise stay open
# in the sender and keep the script from ending when fd 3 closes.
"${sender[@]}" 3>&- & SENDER=$!
wait_for "gst camera: stream back"
printf '%s\n' "key p" "screenshot $OUT/back.png" "close" >&3
exec 3>&-
wait "$APP_PID"
STATUS=$?
APP_PID=
[ "$STATUS" -eq 0 ] || { cat "$OUT/app.err" >&2; fail "csi_app exit status $STATUS"; }

# White through JPEG is light; the fill of a read that delivered nothing is
# one flat shade, not the picture.
for shot in before back; do
  IFS=, read -r r g b <<<"$(pixel "$OUT/$shot.png" 320 $((TOP + 240)))"
  [ "$r" -gt 200 ] && [ "$g" -gt 200 ] && [ "$b" -gt 200 ] || fail "$shot: the picture is not shown ($r,$g,$b)"
done
stats=$(region "$OUT/lost.png" 640 479 0 $((TOP + 1)))
[ "${stats#* }" = 0 ] || fail "lost: the frame is not one flat fill ($stats)"
[ "$(pixel "$OUT/lost.png" 320 $((TOP + 240)))" != "$(pixel "$OUT/back.png" 320 $((TOP + 240)))" ] ||
  fail "lost: the picture showed while the stream was lost"
[ "$(grep -c 'gst camera: stream lost:' "$OUT/app.err")" -eq 1 ] || fail "not one lost line"
[ "$(grep -c 'gst camera: stream back' "$OUT/app.err")" -eq 1 ] || fail "not one back line"
echo "PASS"
