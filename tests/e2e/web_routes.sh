# The web server's routes and limits through curl: the status, content type
# and headers of every route and error, --http-control off and on, 17
# clients at once, headers past 8 KiB, a client that connects and sends
# nothing, and the launcher errors of --http (a port in use, an address that
# is not this machine's).
. "$(dirname "$0")/lib/e2e.bash" "$@"
. "$(dirname "$0")/../web/web_e2e.bash"
need python3

start_viewer plain --display=headless --camera=sim --script="$(capture_script plain)"
PLAIN=$URL PLAIN_PID=$VIEWER_PID
start_viewer control --display=headless --camera=sim --http-control --debug --script="$(capture_script control)"
CONTROL=$URL CONTROL_PID=$VIEWER_PID
HOSTPORT=${PLAIN#http://}
HOSTPORT=${HOSTPORT%/}
CONTROL_HOSTPORT=${CONTROL#http://}
CONTROL_HOSTPORT=${CONTROL_HOSTPORT%/}

# A client that connects and sends nothing: the server closes it after its
# 10 s idle limit, and serves everyone else meanwhile. Started first, so its
# wait overlaps the rest of the test; on the other viewer, so that the count
# of clients below is the test's own.
python3 - "${CONTROL_HOSTPORT%:*}" "${CONTROL_HOSTPORT#*:}" >"$OUT/silent.out" 2>&1 <<'PY' &
import socket, sys, time
s = socket.create_connection((sys.argv[1], int(sys.argv[2])))
s.settimeout(20)
start = time.monotonic()
data = s.recv(1024)
print("closed after %.1f s with %d bytes" % (time.monotonic() - start, len(data)))
PY
SILENT_PID=$!
started "$SILENT_PID"

# check LABEL WANTED_STATUS WANTED_TYPE CURL_ARG...: status and content type,
# headers kept in $OUT/LABEL.headers.
check() {
  local label=$1 status=$2 type=$3
  shift 3
  local got
  got=$(curl -s -o "$OUT/$label.body" -D "$OUT/$label.headers" --max-time 5 \
    -w '%{http_code} %{content_type}' "$@")
  [ "$got" = "$status $type" ] || {
    cat "$OUT/$label.body" >&2
    fail "$label: got '$got', expected '$status $type'"
  }
}
has_header() {  # LABEL "Name: value"
  grep -qiF -- "$2" "$OUT/$1.headers" || {
    cat "$OUT/$1.headers" >&2
    fail "$1: no header '$2'"
  }
}

TEXT='text/plain; charset=utf-8'
check page 200 'text/html; charset=utf-8' "$PLAIN"
has_header page "Content-Security-Policy: default-src 'none'"
has_header page 'Cache-Control: no-store'
grep -q '<canvas' "$OUT/page.body" || fail "page: no plot canvas"
# The page's script and style are its own files here, nothing from elsewhere.
grep -qiE '(src|href)="?(https?:)?//|@import|url\(' "$OUT/page.body" && fail "page: fetches something from elsewhere"
check script 200 'text/javascript; charset=utf-8' "${PLAIN}page.js"
check style 200 'text/css; charset=utf-8' "${PLAIN}page.css"
has_header script "Content-Security-Policy: default-src 'none'; script-src 'self'"
grep -qiE '@import|url\(' "$OUT/style.body" && fail "style: fetches something from elsewhere"
check history 200 application/json "${PLAIN}history"
check state 200 application/json "${PLAIN}state"
python3 -c '
import json, sys
state = json.load(open(sys.argv[1]))
for key in ("figures", "capturing", "source", "uptime_seconds"):
    assert key in state, key
for key in ("time", "pictures", "fps", "reads", "delivered", "empty", "size", "format",
            "repeated", "frozen_max_ms", "dark", "first_frame_ms", "switch_ms",
            "luma_mean", "clip_low_pct", "clip_high_pct", "focus", "red_pct", "green_pct",
            "blue_pct"):
    assert key in state["figures"], key
assert state["source"] == "sim", state["source"]
assert state["control"] is False
' "$OUT/state.body" || fail "state: keys missing (body in $OUT/state.body)"
check metrics 200 'text/plain; version=0.0.4; charset=utf-8' "${PLAIN}metrics"
grep -q '^csi_app_delivered_total{source="sim"} ' "$OUT/metrics.body" || fail "metrics: no delivered counter"
check snapshot_now 200 image/png "${PLAIN}snapshot.png?now"
check snapshot_next 200 image/png "${PLAIN}snapshot.png"
[ "$(head -c 8 "$OUT/snapshot_next.body" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "snapshot: not a PNG"
# A stream never ends by itself: curl's own bound ends it (status 28).
curl -s -o "$OUT/stream.body" -D "$OUT/stream.headers" --max-time 1 "${PLAIN}stream.mjpg"
has_header stream 'HTTP/1.1 200'
has_header stream 'Content-Type: multipart/x-mixed-replace; boundary=frame'
grep -qa 'Content-Type: image/jpeg' "$OUT/stream.body" || fail "stream: no JPEG part in a second"
check head 200 application/json -I "${PLAIN}state"
check unknown 404 "$TEXT" "${PLAIN}nothing-here"
check unknown_below 404 "$TEXT" "${PLAIN}state/more"
check file_path 404 "$TEXT" --path-as-is "${PLAIN}../../etc/passwd"
check wrong_method 405 "$TEXT" -X POST "${PLAIN}state"
has_header wrong_method 'Allow: GET, HEAD'
check get_key 405 "$TEXT" "${PLAIN}key"
has_header get_key 'Allow: POST'
check delete_page 405 "$TEXT" -X DELETE "$PLAIN"

# Without --http-control the viewer takes no input.
check key_refused 403 "$TEXT" -d key=x "${PLAIN}key"
check click_refused 403 "$TEXT" -d x=600 -d y=400 "${PLAIN}click"
grep -q 'http-control' "$OUT/key_refused.body" || fail "key_refused: the answer does not say what to do"

# With it, input goes to the tool as a script line's would: the tool's own
# debug line for the key proves it arrived.
check key_form 200 application/json -d key=x "${CONTROL}key"
check key_json 200 application/json -H 'Content-Type: application/json' -d '{"key":"0x59"}' "${CONTROL}key"
check click_form 200 application/json -d x=600 -d y=400 "${CONTROL}click"
check click_json 200 application/json -H 'Content-Type: application/json' -d '{"x":600,"y":400}' "${CONTROL}click"
wait_until 5 grep -q 'Pressed key 0x58' "$OUT/control.err" || fail "key_form: the tool did not see the key"
wait_until 5 grep -q 'Pressed key 0x59' "$OUT/control.err" || fail "key_json: the tool did not see the key"
check key_unknown 400 "$TEXT" -d key=zz "${CONTROL}key"
check key_missing 400 "$TEXT" -d other=1 "${CONTROL}key"
check key_spaced 400 "$TEXT" --data-urlencode 'key=x y' "${CONTROL}key"
check click_off_screen 400 "$TEXT" -d x=640 -d y=0 "${CONTROL}click"
check click_negative 400 "$TEXT" -H 'Content-Type: application/json' -d '{"x":-1,"y":5}' "${CONTROL}click"
check json_broken 400 "$TEXT" -H 'Content-Type: application/json' -d '{"key":' "${CONTROL}key"
check json_array 400 "$TEXT" -H 'Content-Type: application/json' -d '["x"]' "${CONTROL}key"
check plain_body 415 "$TEXT" -H 'Content-Type: text/plain' -d 'x' "${CONTROL}key"
check body_large 413 "$TEXT" -d "key=$(head -c 2000 /dev/zero | tr '\0' x)" "${CONTROL}key"
check body_chunked 413 "$TEXT" -H 'Transfer-Encoding: chunked' -d "key=$(head -c 5000 /dev/zero | tr '\0' x)" "${CONTROL}key"
check other_origin 403 "$TEXT" -H 'Origin: http://elsewhere.example' -d key=x "${CONTROL}key"

# Headers: 8 KiB in all is taken, one byte more is refused.
header_of() {  # TOTAL: an X-Fill header that brings the request's headers to TOTAL bytes
  local request_line="GET /state HTTP/1.1" base
  base=$(printf '%s\r\nHost: %s\r\nUser-Agent: curl\r\nAccept: */*\r\nX-Fill: \r\n\r\n' "$request_line" "$HOSTPORT" | wc -c)
  head -c $(($1 - base)) /dev/zero | tr '\0' a
}
check header_small 200 application/json -H "X-Fill: $(header_of 4096)" -H 'User-Agent: curl' "${PLAIN}state"
check header_large 431 "$TEXT" -H "X-Fill: $(header_of 8193)" -H 'User-Agent: curl' "${PLAIN}state"
check header_huge 431 "$TEXT" -H "X-Fill: $(head -c 100000 /dev/zero | tr '\0' a)" "${PLAIN}state"

# 16 clients at once are served; the 17th hears 503 until one leaves. First
# the connections of the checks above have all closed: this one alone.
clients_at_most() {
  [ "$(state_field "$PLAIN" clients)" -le "$1" ]
}
wait_until 5 clients_at_most 1 || fail "clients: connections left open: $(state_field "$PLAIN" clients)"
# Each stream is answered before the next starts: the place of the request
# that asked for the count is freed only once its server thread has run on
# after the answer, which a loaded machine can delay past the next connect.
answered() { grep -q '^HTTP/1.1 200' "$OUT/client$1.headers" 2>/dev/null; }
STREAMS=()
for i in $(seq 16); do
  curl -s -N -o /dev/null -D "$OUT/client$i.headers" --max-time 60 "${PLAIN}stream.mjpg" &
  STREAMS+=($!)
  started $!
  wait_until 10 answered "$i" || fail "clients: stream $i of 16 was not answered: $(head -1 "$OUT/client$i.headers")"
done
check client17 503 "$TEXT" "${PLAIN}state"
has_header client17 'Retry-After: 1'
kill "${STREAMS[0]}"
wait_until 5 curl -sf -o /dev/null --max-time 1 "${PLAIN}state" || fail "clients: no room again after a client left"
kill "${STREAMS[@]:1}" 2>/dev/null
wait "${STREAMS[@]}" 2>/dev/null
# Back to this request alone, nobody watching: nothing left behind.
wait_until 5 clients_at_most 1 || fail "clients: connections left behind: $(state_field "$PLAIN" clients)"
[ "$(state_field "$PLAIN" stream_watchers)" = 0 ] || fail "clients: stream watchers left behind"

# The silent client was closed by the idle limit, not before.
wait "$SILENT_PID"
grep -qE '^closed after (9\.[5-9]|1[0-4]\.[0-9]) s with 0 bytes' "$OUT/silent.out" || {
  cat "$OUT/silent.out" >&2
  fail "silent client: not closed after about 10 s"
}

# Launcher errors, status 2: the port just taken and a name where a number
# belongs. Tests name no address outside 127.0.0.0/8, and every address in it
# is this machine's, so the refusal of a foreign address is not tried here.
run in_use --display=headless --http="$HOSTPORT" --script=/dev/null
expect_status in_use 2
expect_in in_use err "is in use"
run named --display=headless --http=localhost:0 --script=/dev/null
expect_status named 2
expect_in named err "is not a numeric IPv4 or IPv6 address"

# IPv6 loopback, where the machine has it.
if python3 -c 'import socket; s = socket.socket(socket.AF_INET6); s.bind(("::1", 0))' 2>/dev/null; then
  start_viewer six --display=headless --http='[::1]:0' --script="$(capture_script six)"
  case "$URL" in http://\[::1\]:*/) ;; *) fail "six: start line gives $URL" ;; esac
  check six_state 200 application/json -g "${URL}state"
  stop_viewer "$VIEWER_PID" six
fi

stop_viewer "$PLAIN_PID" plain
stop_viewer "$CONTROL_PID" control
echo "PASS"
