# A signal while a GStreamer source keeps the camera waiting: during the
# start-up of a TCP source whose peer on 127.0.0.1 accepts and never sends,
# and during the reads of a UDP source nobody sends to. Each ends in the
# orderly way, within a second, with the status 143 and its one line.
. "$(dirname "$0")/lib/e2e.bash" "$@"
need perl
BOUND_MS=$SIGNAL_BOUND_MS

LISTENER=
APP_PID=
cleanup() {
  [ -n "$LISTENER" ] && kill "$LISTENER" 2>/dev/null
  [ -n "$APP_PID" ] && kill -KILL "$APP_PID" 2>/dev/null
}
trap cleanup EXIT

# connected PORT: a TCP connection to 127.0.0.1:PORT is established
# (/proc/net/tcp: remote address in hex, state 01).
connected() {
  local remote
  remote=$(printf '0100007F:%04X' "$1")
  awk -v remote="$remote" '$3 == remote && $4 == "01" { found = 1 } END { exit !found }' /proc/net/tcp
}
signal_and_check() {  # LABEL PID
  local label=$1 pid=$2 start end took
  start=$(date +%s%N)
  kill -TERM "$pid"
  wait "$pid"
  STATUS=$?
  end=$(date +%s%N)
  APP_PID=
  took=$(((end - start) / 1000000))
  [ $took -le $BOUND_MS ] || fail "$label: took $took ms after SIGTERM"
  expect_status "$label" 143
  expect_in "$label" err "csi_app: stopped by SIGTERM"
  expect_not_in "$label" err "took too long"
}

# Start-up: the listener's backlog takes the connection; nothing is ever sent.
perl -MIO::Socket::INET -e '
  my $s = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Listen => 4) or die "$!";
  open(my $f, ">", $ARGV[0]) or die; print $f $s->sockport, "\n"; close $f;
  sleep 600;' "$OUT/port.tmp" &
LISTENER=$!
await test -s "$OUT/port.tmp" || fail "the listener did not start"
port=$(cat "$OUT/port.tmp")
label=startup
"$APP" --display=headless "--camera=gst:tcpclientsrc host=127.0.0.1 port=$port" \
  >"$OUT/$label.out" 2>"$OUT/$label.err" &
APP_PID=$!
await connected "$port" || fail "$label: the camera never connected"
signal_and_check "$label" "$APP_PID"
kill "$LISTENER"; wait "$LISTENER" 2>/dev/null; LISTENER=

# Reads: capture runs, every read waits its second for a frame that never comes.
port=$(free_udp_port) || fail "no free UDP port"
label=reads
script=$(write_script $label.script "key /" "key c" "screenshot $OUT/$label.png" "sleep 600000")
"$APP" --display=headless --stats \
  "--camera=gst:udpsrc address=127.0.0.1 port=$port caps=\"application/x-rtp,media=video,encoding-name=JPEG,payload=26,clock-rate=90000\" ! rtpjpegdepay ! jpegdec" \
  --script="$script" >"$OUT/$label.out" 2>"$OUT/$label.err" &
APP_PID=$!
await test -e "$OUT/$label.png" || fail "$label: the script never ran"
# A read is under way once the first one came back empty and the next began.
await grep -q "empty=[1-9]" "$OUT/$label.err" || fail "$label: no read came back"
signal_and_check "$label" "$APP_PID"
echo PASS
