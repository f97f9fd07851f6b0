# What each part of the MJPEG stream says, read by curl, a plain client and
# ffprobe: with capture stopped a new client gets a picture at once and one
# about every second after, banded "capture stopped" ("no signal" while the
# tool reads a camera that delivers nothing); while capturing each
# part names a newer frame, with its capture time before its send time,
# both on this machine's wall clock; /history holds a row a second.
. "$(dirname "$0")/lib/e2e.bash" "$@"
. "$(dirname "$0")/../web/web_e2e.bash"
need ffprobe python3
PARTS="/usr/bin/python3 $(dirname "$0")/../web/stream_parts.py"

# Stopped: the first part within 2 s, whatever the machine's load.
start_viewer stopped --display=headless --screen=320x240 --camera=sim --script="$(write_script idle.script "sleep 600000")"
curl -s -N -o "$OUT/stopped.mjpg" --max-time 2 "${URL}stream.mjpg"
grep -aq 'Content-Type: image/jpeg' "$OUT/stopped.mjpg" || fail "stopped: no part within 2 s"
grep -aq '^X-Picture: capture stopped' "$OUT/stopped.mjpg" || fail "stopped: the part has no 'capture stopped' band"
# The screen again about once a second: three parts within a bound for a
# busy machine, each with its band and a send time.
$PARTS "$URL" 3 20 >"$OUT/stopped.parts" || fail "stopped: fewer than 3 parts in 20 s"
[ "$(grep -c ' capture_stopped ' "$OUT/stopped.parts")" = 3 ] || fail "stopped: parts without the band: $(cat "$OUT/stopped.parts")"
timeout "$AWAIT_BOUND_S" ffprobe -v error -f mpjpeg -count_frames -read_intervals '%+#2' -select_streams v:0 \
  -show_entries stream=nb_read_frames -of default=noprint_wrappers=1 "${URL}stream.mjpg" \
  >"$OUT/stopped.ffprobe" 2>&1 || fail "stopped: ffprobe could not read the stream: $(cat "$OUT/stopped.ffprobe")"
grep -qE '^nb_read_frames=[1-9]' "$OUT/stopped.ffprobe" || fail "stopped: ffprobe decoded no frame"
stop_viewer "$VIEWER_PID" stopped

# Capturing from a camera that delivers nothing: the band says "no signal".
start_viewer silent --display=headless --screen=320x240 --camera=null --script="$(capture_script silent)"
reading() { [ "$(state_field "$URL" figures.reads)" -gt 0 ]; }
wait_until 20 reading || fail "silent: the tool never read the camera"
$PARTS "$URL" 3 20 >"$OUT/silent.parts" || fail "silent: fewer than 3 parts in 20 s"
[ "$(grep -c ' no_signal ' "$OUT/silent.parts")" -ge 2 ] || fail "silent: no 'no signal' band: $(cat "$OUT/silent.parts")"
stop_viewer "$VIEWER_PID" silent

# Capturing: frame numbers rise part by part; capture before send, and the
# send time within a minute of this clock (the same clock, not another).
start_viewer live --display=headless --screen=320x240 --camera=sim --script="$(capture_script live)"
capturing() { [ "$(state_field "$URL" capturing)" = true ]; }
wait_until 20 capturing || fail "live: capture did not start within 20 s"
$PARTS "$URL" 10 20 >"$OUT/live.parts" || fail "live: fewer than 10 parts in 20 s"
now_us=$(($(date +%s%N) / 1000))
awk -v now="$now_us" '
  $4 != "-" { print "a live part with a band: " $0; bad = 1 }
  $1 == "-" || $2 == "-" || $3 == "-" { print "a part without its frame data: " $0; bad = 1 }
  NR > 1 && $1 + 0 <= seq { print "frame " $1 " after frame " seq; bad = 1 }
  $2 + 0 > $3 + 0 { print "captured after it was sent: " $0; bad = 1 }
  now - $3 > 60000000 || $3 - now > 60000000 { print "send time not on this clock: " $0; bad = 1 }
  { seq = $1 + 0 }
  END { exit bad }' "$OUT/live.parts" >"$OUT/live.check" || fail "live: $(cat "$OUT/live.check")"

# A row a second: after 5 s of the server, 5 rows (the sampler may be a
# row behind the clock on a busy machine, never ahead).
rows_after() {
  curl -s --max-time 5 "${URL}history" | python3 -c '
import json, sys
history = json.load(sys.stdin)
rows = history["rows"]
print(len(rows), rows[-1]["time"] if rows else 0, history["nominal_interval_ms"])'
}
uptime_s() { state_field "$URL" uptime_seconds | cut -d. -f1; }
five_seconds_up() { [ "$(uptime_s)" -ge 5 ]; }
wait_until 30 five_seconds_up || fail "history: the server never reached 5 s"
read -r rows last nominal <<<"$(rows_after)"
up=$(uptime_s)
[ "$rows" -le "$up" ] && [ "$rows" -ge $((up - 1)) ] || fail "history: $rows rows after $up s"
[ "$nominal" = 33.333333333333336 ] || fail "history: nominal interval $nominal ms, expected 1000/30"
stop_viewer "$VIEWER_PID" live
echo "PASS"
