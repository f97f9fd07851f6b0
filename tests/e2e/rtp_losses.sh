# A network camera that loses packets, through the launcher: an RTP/JPEG
# sender on the loopback interface dropping packets after the payloader
# (many packets a frame). The total line counts them as rtp_lost, the frame
# log gives each frame the packets missing before it, and together they
# agree; a source without RTP shows "-". Then an RTSP camera (Debian's
# gst-rtsp-server, from Python) whose server drops a tenth of its frames:
# the frames counted lost are within a fifth of those missing from its
# 30 fps, by the capture times of the frames read.
. "$(dirname "$0")/lib/e2e.bash" "$@"
need gst-launch-1.0

value() {  # LINE KEY: the value after KEY= in a figures line.
  sed -E "s/.* $2=([^ ]+).*/\1/" <<<"$1"
}

port=$(free_udp_port) || fail "no free UDP port"
gst-launch-1.0 -q videotestsrc is-live=true pattern=snow \
  ! video/x-raw,format=I420,width=320,height=240,framerate=30/1 ! jpegenc ! rtpjpegpay \
  ! identity drop-probability=0.02 ! udpsink host=127.0.0.1 port="$port" &
SENDER=$!
SERVER=
trap 'kill $SENDER $SERVER 2>/dev/null' EXIT
camera="gst:udpsrc address=127.0.0.1 port=$port caps=\"application/x-rtp,media=video,encoding-name=JPEG,payload=26,clock-rate=90000\" ! rtpjpegdepay ! jpegdec"
run rtp --display=headless "--camera=$camera" --stats --frame-log="$OUT/rtp.csv" \
  --script="$(write_script rtp.script "key /" "key /" "key /" "key c" "frames 60" "key s" "close")"
kill $SENDER 2>/dev/null
expect_status rtp 0
total=$(grep '^stats: total ' "$OUT/rtp.err") || fail "rtp: no total line"
packets=$(value "$total" rtp_lost)
[[ $packets =~ ^[0-9]+$ ]] && [ "$packets" -gt 0 ] || fail "rtp: no packet counted lost: $total"
# Packets lost after the last frame read are in the total only.
logged=$(awk -F, 'NR > 1 && $8 != "" { sum += $8; rows++ } END { printf "%d %d", sum, rows }' "$OUT/rtp.csv")
[ "${logged#* }" -ge 60 ] || fail "rtp: fewer than 60 frames with a packet count in the frame log ($logged)"
[ "${logged% *}" -gt 0 ] && [ "${logged% *}" -le "$packets" ] ||
  fail "rtp: the frame log's packets lost (${logged% *}) do not agree with the total's $packets"

run sim --display=headless --camera=sim:fps=0 --stats --script="$(write_script sim.script "key c" "frames 3" "close")"
expect_status sim 0
[ "$(value "$(grep '^stats: total ' "$OUT/sim.err")" rtp_lost)" = - ] || fail "sim: rtp_lost is not '-'"

# --- RTSP, the server dropping a tenth of its frames before they are sent.
/usr/bin/python3 -c 'import gi; gi.require_version("GstRtspServer", "1.0")' 2>/dev/null ||
  skip "no gst-rtsp-server for Python (python3-gi, gir1.2-gst-rtsp-server-1.0)"
coproc RTSP { exec /usr/bin/python3 "$(dirname "$0")/lib/rtsp_server.py" \
  "( videotestsrc is-live=true ! video/x-raw,format=I420,width=320,height=240,framerate=30/1 ! identity drop-probability=0.1 ! jpegenc ! rtpjpegpay name=pay0 pt=26 )"; }
SERVER=$RTSP_PID
read -r -t 20 rtsp_port <&"${RTSP[0]}" || fail "rtsp: the server did not start"
run rtsp --display=headless \
  "--camera=gst:rtspsrc location=rtsp://127.0.0.1:$rtsp_port/test protocols=tcp latency=0 ! rtpjpegdepay ! jpegdec" \
  --stats --frame-log="$OUT/rtsp.csv" \
  --script="$(write_script rtsp.script "key /" "key /" "key /" "key c" "frames 90" "key s" "close")"
kill "$SERVER" 2>/dev/null
expect_status rtsp 0
# From the first delivered frame to the last: the frames the sender made at
# 30 fps, and what became of them.
python3 - "$OUT/rtsp.csv" <<'PY' || fail "rtsp: the frames counted lost are not those missing"
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1])))
shown = [i for i, r in enumerate(rows) if r["outcome"] in ("delivered", "corrupt")]
first, last = shown[0], shown[-1]
inside = rows[first:last + 1]
delivered = sum(r["outcome"] in ("delivered", "corrupt") for r in inside)
lost = sum(r["outcome"] == "lost" for r in inside)
skipped = sum(r["outcome"] == "skipped" for r in inside)
span_ms = (int(rows[last]["capture_us"]) - int(rows[first]["capture_us"])) / 1000
missing = round(span_ms * 30 / 1000) + 1 - delivered - skipped
print("rtsp: %d lost, %d missing from 30 fps over %.0f ms" % (lost, missing, span_ms))
sys.exit(0 if missing > 0 and abs(lost - missing) <= max(2, missing / 5) else 1)
PY
echo "PASS"
