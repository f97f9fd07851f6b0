# Web clients never take the camera's frames: 16 clients looping on
# /snapshot.png?now and on /stream.mjpg while a 30 fps sim runs at
# 1280x1024, the camera's share counted in its own frame numbers (frames
# delivered against frames the sensor made: delivered + skipped + lost)
# stays at 24 of 30 or more of what it is without them over as long just
# before (on an idle machine all of them; on one whose every core is busy,
# what the host leaves the camera is not the clients' doing); at 4096x4096 the camera still delivers and the
# viewer's peak memory stays under 200 MB; concurrent snapshots of one
# picture share one encode.
. "$(dirname "$0")/lib/e2e.bash" "$@"
. "$(dirname "$0")/../web/web_e2e.bash"
need python3

CLIENTS=16
FLOOD_S=3

# figure URL KEY: one figure of /state as a number.
figure() { state_field "$1" "figures.$2"; }
# counts URL: "DELIVERED MADE" from one reading of /state, MADE the frames
# the sensor made (delivered, skipped before a read took them, lost).
# Tried again while the flood's last clients still hold every place (503).
counts() {
  local tries=0
  until curl -sf --max-time 5 "${1}state" >"$OUT/counts.json"; do
    tries=$((tries + 1))
    [ $tries -le 200 ] || fail "/state refused for 10 s after a flood"
    sleep 0.05
  done
  python3 -c '
import json, sys
f = json.load(open(sys.argv[1]))["figures"]
print(f["delivered"], f["delivered"] + f["skipped"] + f["lost"])' "$OUT/counts.json"
}

# share URL: the camera's share of its frames over FLOOD_S seconds with no
# client, in percent.
share() {
  local delivered0 made0 delivered1 made1 end=$((SECONDS + FLOOD_S))
  read -r delivered0 made0 < <(counts "$1")
  while [ $SECONDS -lt $end ]; do sleep 0.1; done
  read -r delivered1 made1 < <(counts "$1")
  echo $(((delivered1 - delivered0) * 100 / (made1 - made0 > 0 ? made1 - made0 : 1)))
}

# flood LABEL URL ROUTE: CLIENTS loops on ROUTE for FLOOD_S seconds; prints
# the camera's share of its frames over the flood, in percent.
flood() {
  local label=$1 url=$2 route=$3 pids=() i
  local delivered0 made0 delivered1 made1
  read -r delivered0 made0 < <(counts "$url")
  for ((i = 0; i < CLIENTS; i++)); do
    (
      end=$((SECONDS + FLOOD_S))
      while [ $SECONDS -lt $end ]; do
        curl -s -o /dev/null --max-time "$FLOOD_S" "$url$route"
      done
    ) &
    pids+=($!)
  done
  wait "${pids[@]}"
  read -r delivered1 made1 < <(counts "$url")
  echo $(((delivered1 - delivered0) * 100 / (made1 - made0 > 0 ? made1 - made0 : 1)))
}

start_viewer small --display=headless --screen=1280x1024 --camera=sim:fps=30 --script="$(capture_script small)"
SMALL=$URL
rows=0
for route in 'snapshot.png?now' 'snapshot.png' 'stream.mjpg'; do
  # Without them just before and just after, so that a host whose load
  # changes meanwhile is not counted as the clients' doing.
  before=$(share "$SMALL")
  flooded=$(flood small "$SMALL" "$route")
  after=$(share "$SMALL")
  alone=$(((before + after) / 2))
  echo "1280x1024, $CLIENTS clients on /$route: the camera delivered $flooded% of its frames ($alone% without them)"
  [ $((flooded * 100)) -ge $((alone * 80)) ] ||
    fail "1280x1024 /$route: the camera delivered $flooded% of its frames, $alone% without the clients (24 of 30 is 80%)"
  rows=$((rows + 1))
done

start_viewer large --display=headless --screen=4096x4096 --camera=sim:fps=30 --script="$(capture_script large)"
LARGE=$URL
LARGE_PID=$(pgrep -P "$VIEWER_PID" -x csi_app) || fail "large: no csi_app under its timeout"
before=$(figure "$LARGE" delivered)
share=$(flood large "$LARGE" 'snapshot.png?now')
after=$(figure "$LARGE" delivered)
peak_kb=$(awk '/VmHWM/ { print $2 }' "/proc/$LARGE_PID/status")
echo "4096x4096, $CLIENTS snapshot clients: $((after - before)) frames delivered ($share%), peak memory $((peak_kb / 1024)) MB"
[ "$after" -gt "$before" ] || fail "4096x4096: the camera delivered nothing under $CLIENTS snapshot clients"
# AddressSanitizer holds freed blocks back (its quarantine, 256 MB), so a
# sanitizer build's peak says nothing of the viewer's own.
if ! grep -qaE '__(a|t)san_init' "$APP"; then
  [ "$peak_kb" -lt $((200 * 1024)) ] || fail "4096x4096: peak memory $((peak_kb / 1024)) MB, over 200 MB"
fi
rows=$((rows + 2))

# One SIGTERM while the 16 clients loop at 4096x4096: the report is written
# before the web server is shut, whatever its clients hold up (an encode
# under way may outlast the orderly stop's bound; the stop at once then
# ends it, with the same status).
start_viewer stop --display=headless --screen=4096x4096 --camera=sim:fps=30 \
  --report="$OUT/stop.svg" --script="$(capture_script stop)"
STOP=$URL STOP_PID=$VIEWER_PID
pids=()
for ((i = 0; i < CLIENTS; i++)); do
  (while curl -s -o /dev/null --max-time 10 "${STOP}snapshot.png?now"; do :; done) &
  pids+=($!)
done
# Busy: most of the clients are connected (or all of them, and /state is 503).
busy() {
  local code
  code=$(curl -s -o "$OUT/busy.json" -w '%{http_code}' --max-time 5 "${STOP}state")
  [ "$code" = 503 ] || python3 -c 'import json, sys; sys.exit(json.load(open(sys.argv[1]))["clients"] < 8)' "$OUT/busy.json"
}
wait_until 20 busy || fail "stop: the snapshot clients never came"
stop_viewer "$STOP_PID" stop
wait "${pids[@]}"
[ -s "$OUT/stop.svg" ] || { cat "$OUT/stop.err" >&2; fail "stop: no report after SIGTERM with $CLIENTS snapshot clients"; }
rows=$((rows + 1))
echo "PASS ($rows rows)"
