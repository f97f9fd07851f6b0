# A network camera that loses packets, through the launcher: an RTP/JPEG
# sender on the loopback interface dropping packets after the payloader
# (many packets a frame). The total line counts them as rtp_lost, the frame
# log gives each frame the packets missing before it, and together they
# agree; a source without RTP shows "-".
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
trap 'kill $SENDER 2>/dev/null' EXIT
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
echo "PASS"
