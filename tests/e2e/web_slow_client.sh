# A slow client never slows the camera: two viewers run the same 300
# pictures side by side, one with a stream client that reads nothing for the
# whole run, and the watched one's mean fps is within 5% of the other's. The frames are 320x240, so
# that the comparison measures the client, not how busy the machine is (the
# capture worker runs at idle priority and yields to any other work).
. "$(dirname "$0")/lib/e2e.bash" "$@"
. "$(dirname "$0")/../web/web_e2e.bash"
need python3

for name in alone watched; do
  mkfifo "$OUT/$name.fifo"
done
start_viewer alone --display=headless --camera=sim --stats --script="$OUT/alone.fifo"
ALONE_PID=$VIEWER_PID
start_viewer watched --display=headless --camera=sim --stats --script="$OUT/watched.fifo"
WATCHED=$URL WATCHED_PID=$VIEWER_PID

# Asks for the stream with a small receive buffer, then reads nothing.
HOSTPORT=${WATCHED#http://}
HOSTPORT=${HOSTPORT%/}
python3 - "${HOSTPORT%:*}" "${HOSTPORT#*:}" <<'PY' &
import socket, sys, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
s.connect((sys.argv[1], int(sys.argv[2])))
s.sendall(b"GET /stream.mjpg HTTP/1.1\r\nHost: %s:%s\r\n\r\n" % (sys.argv[1].encode(), sys.argv[2].encode()))
time.sleep(60)  # the slow client itself: it reads nothing; the test ends it
PY
SLOW=$!
started "$SLOW"
watching() { [ "$(state_field "$WATCHED" stream_watchers)" = 1 ]; }
wait_until 10 watching || fail "the slow client is not watching"

# Opened only now, so that no process started before holds a FIFO's write
# end open and keeps its script from ending.
exec 3>"$OUT/alone.fifo" 4>"$OUT/watched.fifo"
RUN=("key /" "key /" "key /" "key c" "frames 300" "close")
printf '%s\n' "${RUN[@]}" >&3
printf '%s\n' "${RUN[@]}" >&4
exec 3>&- 4>&-
for pid in "$ALONE_PID" "$WATCHED_PID"; do
  wait "$pid" || fail "a viewer ended with status $?"
done
kill "$SLOW" 2>/dev/null
total_fps() {  # LABEL
  sed -n 's/^stats: total .* fps=\([0-9.]*\) .*/\1/p' "$OUT/$1.err"
}
ALONE_FPS=$(total_fps alone)
WATCHED_FPS=$(total_fps watched)
[ -n "$ALONE_FPS" ] && [ -n "$WATCHED_FPS" ] || fail "no total figures line"
# One-sided: a client can only slow the camera; a watched run that comes
# out faster is the machine's noise, not the client's doing.
python3 -c '
import sys
alone, watched = float(sys.argv[1]), float(sys.argv[2])
sys.exit(0 if watched >= 0.95 * alone else 1)' "$ALONE_FPS" "$WATCHED_FPS" ||
  fail "fps $WATCHED_FPS with a slow client, $ALONE_FPS without: more than 5% slower"
echo "PASS: $ALONE_FPS fps alone, $WATCHED_FPS with a slow client"
