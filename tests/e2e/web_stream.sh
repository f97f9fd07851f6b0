# The pictures over HTTP: ffprobe decodes the MJPEG stream at the screen's
# size; the PNG snapshot is exactly the screenshot the script takes of the
# same picture; the next-picture snapshot waits for one and gives 504 when
# none comes; a stream client that goes away leaves nothing behind, and one
# still connected does not hold up the viewer's end.
. "$(dirname "$0")/lib/e2e.bash" "$@"
. "$(dirname "$0")/../web/web_e2e.bash"
need ffprobe compare convert python3

# The stream decodes, each frame at the screen's size.
start_viewer stream --display=headless --screen=320x240 --camera=sim --script="$(capture_script stream)"
timeout "$AWAIT_BOUND_S" ffprobe -v error -f mpjpeg -count_frames -read_intervals '%+#5' -select_streams v:0 \
  -show_entries stream=codec_name,width,height,nb_read_frames -of default=noprint_wrappers=1 \
  "${URL}stream.mjpg" >"$OUT/ffprobe.out" 2>"$OUT/ffprobe.err" || {
  cat "$OUT/ffprobe.err" >&2
  fail "ffprobe could not read the stream"
}
for line in codec_name=mjpeg width=320 height=240; do
  grep -qx "$line" "$OUT/ffprobe.out" || {
    cat "$OUT/ffprobe.out" >&2
    fail "ffprobe: no $line"
  }
done
grep -qE '^nb_read_frames=[1-9]' "$OUT/ffprobe.out" || fail "ffprobe decoded no frame"

# A client that goes away mid-stream: its connection and its watch end, and
# with nobody watching the feed encodes nothing more.
curl -s -N -o "$OUT/gone.mjpg" --max-time 30 "${URL}stream.mjpg" &
GONE=$!
started "$GONE"
watching() { [ "$(state_field "$URL" stream_watchers)" = 1 ]; }
wait_until 10 watching || fail "gone: the stream client is not watching"
{
  kill -KILL "$GONE"
  wait "$GONE"
} 2>/dev/null
idle() { [ "$(state_field "$URL" stream_watchers)" = 0 ] && [ "$(state_field "$URL" clients)" = 1 ]; }
wait_until 5 idle || fail "gone: left behind: $(curl -s "${URL}state")"

# A client still connected does not hold the end up (stop_viewer bounds it).
curl -s -N -o /dev/null --max-time 60 "${URL}stream.mjpg" &
HOLDER=$!
started "$HOLDER"
wait_until 10 watching || fail "holder: the stream client is not watching"
stop_viewer "$VIEWER_PID" stream
wait "$HOLDER" 2>/dev/null

# --http-fps bounds the stream's rate below the camera's: 5 a second from a
# 30 fps camera, so two seconds hold at most 5 * 2 parts and the first.
start_viewer slow_stream --display=headless --screen=320x240 --camera=sim --http-fps=5 \
  --script="$(capture_script slow_stream)"
curl -s -N -o "$OUT/slow_stream.mjpg" --max-time 2 "${URL}stream.mjpg"
parts=$(grep -ac 'Content-Type: image/jpeg' "$OUT/slow_stream.mjpg")
[ "$parts" -ge 1 ] && [ "$parts" -le 11 ] || fail "slow_stream: $parts pictures in 2 s at --http-fps=5"
stop_viewer "$VIEWER_PID" slow_stream

# The snapshot equals the script's screenshot of the same still picture.
# The script comes through a FIFO, so that its screenshot is taken once
# capture has stopped (S) and the last picture in flight has been drawn.
mkfifo "$OUT/still.fifo"
start_viewer still --display=headless --screen=640x480 --camera=sim --script="$OUT/still.fifo"
exec 3>"$OUT/still.fifo"
printf '%s\n' "key c" "frames 3" "key s" >&3
pictures_settled() {
  local before after
  before=$(state_field "$URL" figures.pictures)
  sleep 0.3
  after=$(state_field "$URL" figures.pictures)
  [ "$before" = "$after" ] && [ "$after" -ge 3 ]
}
wait_until 10 pictures_settled || fail "still: the pictures did not stop after S"
printf '%s\n' "screenshot $OUT/still_script.png" >&3
wait_until 10 test -s "$OUT/still_script.png" || fail "still: the script took no screenshot"
curl -s -o "$OUT/still_http.png" -w '%{http_code}' --max-time 5 "${URL}snapshot.png?now" >"$OUT/still.code"
[ "$(cat "$OUT/still.code")" = 200 ] || fail "still: snapshot status $(cat "$OUT/still.code")"
differing=$(compare -metric AE "$OUT/still_script.png" "$OUT/still_http.png" "$OUT/still.diff.png" 2>&1 >/dev/null)
[ "$differing" = 0 ] || fail "still: $differing pixels differ between $OUT/still_script.png and $OUT/still_http.png"
cmp -s "$OUT/still_script.png" "$OUT/still_http.png" || fail "still: the PNG files differ although their pixels agree"
# The bars are there: the sim's picture is not one colour.
colours=$(convert "$OUT/still_http.png" -crop 640x400+0+40 -unique-colors -format '%w' info:)
[ "$colours" -ge 4 ] || fail "still: the snapshot shows $colours colours, not the bars"

# Nothing is drawn now: the next picture never comes, and the wait is bounded.
start=$SECONDS
curl -s -o "$OUT/next.body" -w '%{http_code}' --max-time 10 "${URL}snapshot.png" >"$OUT/next.code"
[ "$(cat "$OUT/next.code")" = 504 ] || fail "next: status $(cat "$OUT/next.code"), expected 504"
[ $((SECONDS - start)) -le 4 ] || fail "next: the 504 took $((SECONDS - start)) s"
grep -q 'no new picture within 2 s' "$OUT/next.body" || fail "next: the 504 does not say why"
stop_viewer "$VIEWER_PID" still
exec 3>&-
echo "PASS"
