# Who the web side answers: a table of Host values (another name, another
# machine's address, none, localhost, the bound address, with and without
# the port), control behind --http-token (header, cookie, the page's
# ?token= link), options that need --http refused without it, and a source
# whose password shows nowhere the source is written.
. "$(dirname "$0")/lib/e2e.bash" "$@"
. "$(dirname "$0")/../web/web_e2e.bash"
need python3 gst-launch-1.0

TOKEN=0123456789abcdef0123456789abcdef
echo "$TOKEN" >"$OUT/token"
SECRET=pass-w0rd-here
SOURCE="gst:videotestsrc is-live=true ! identity name=\"rtsp://viewer:$SECRET@camera.example/live\""
start_viewer access --display=headless --camera="$SOURCE" --http-control --http-token="$OUT/token" \
  --report="$OUT/access.svg" --script="$(capture_script access)"
PID=$VIEWER_PID
HOSTPORT=${URL#http://}
HOSTPORT=${HOSTPORT%/}
PORT=${HOSTPORT#*:}
MACHINE=$(hostname)

# host_status HOST_HEADER...: the status of GET /state with that Host
# (none given: curl sends none, as an HTTP/1.0 client may).
host_status() {
  if [ $# -eq 0 ]; then
    curl -s -0 -o "$OUT/host.body" -w '%{http_code}' --max-time "$AWAIT_BOUND_S" -H 'Host:' "${URL}state"
  else
    curl -s -o "$OUT/host.body" -w '%{http_code}' --max-time "$AWAIT_BOUND_S" -H "Host: $1" "${URL}state"
  fi
}
rows=0
while read -r wanted host; do
  got=$(if [ "$host" = '(none)' ]; then host_status; else host_status "$host"; fi)
  [ "$got" = "$wanted" ] || { cat "$OUT/host.body" >&2; fail "Host '$host': status $got, expected $wanted"; }
  if [ "$wanted" = 421 ]; then
    [ "$(wc -l <"$OUT/host.body")" -eq 1 ] || fail "Host '$host': not one line of why"
    grep -qF "127.0.0.1:$PORT" "$OUT/host.body" || fail "Host '$host': the 421 names no host to use"
  fi
  rows=$((rows + 1))
done <<TABLE
200 127.0.0.1:$PORT
200 localhost:$PORT
200 LocalHost:$PORT
200 localhost.:$PORT
200 $MACHINE:$PORT
421 rebind.example:$PORT
421 localhost.rebind.example:$PORT
421 10.20.30.40:$PORT
421 127.0.0.2:$PORT
421 127.0.0.1:$((PORT == 65535 ? 1 : PORT + 1))
421 127.0.0.1
421 localhost
421 (none)
TABLE
# The page of another site, through a name made to point here, cannot press.
code=$(curl -s -o /dev/null -w '%{http_code}' --max-time "$AWAIT_BOUND_S" -H "Host: rebind.example:$PORT" \
  -H "Origin: http://rebind.example:$PORT" -H "Authorization: Bearer $TOKEN" -d key=c "${URL}key")
[ "$code" = 421 ] || fail "a rebound POST /key answered $code, expected 421"

# Control needs the token; reading never does.
post() { # EXTRA_CURL_ARG...: the status of POST /key key=c
  curl -s -o "$OUT/post.body" -w '%{http_code}' --max-time "$AWAIT_BOUND_S" "$@" -d key=c "${URL}key"
}
[ "$(post)" = 401 ] || fail "POST /key without the token: not 401"
[ "$(post -H "Authorization: Bearer wrong$TOKEN")" = 401 ] || fail "a wrong token was taken"
[ "$(post -H "Authorization: Bearer ${TOKEN%?}")" = 401 ] || fail "a token one short was taken"
[ "$(post -H "Authorization: Bearer $TOKEN")" = 200 ] || fail "the token as a header was refused"
[ "$(post -H "Cookie: other=1; csi_app_token=$TOKEN")" = 200 ] || fail "the token as a cookie was refused"
curl -s -o /dev/null -D "$OUT/page.headers" --max-time "$AWAIT_BOUND_S" "${URL}?token=$TOKEN"
grep -qi "^Set-Cookie: csi_app_token=$TOKEN; Path=/; HttpOnly; SameSite=Strict" "$OUT/page.headers" ||
  fail "the page's ?token= link sets no cookie"
curl -s -o /dev/null -D "$OUT/page_wrong.headers" --max-time "$AWAIT_BOUND_S" "${URL}?token=nope"
! grep -qi '^Set-Cookie' "$OUT/page_wrong.headers" || fail "a wrong ?token= set a cookie"
[ "$(state_field "$URL" control_needs_token)" = true ] || fail "/state does not say control needs the token"
rows=$((rows + 9))

# The password, through every output of the run that names the source.
curl -s --max-time "$AWAIT_BOUND_S" "${URL}state" >"$OUT/state.json"
curl -s --max-time "$AWAIT_BOUND_S" "${URL}metrics" >"$OUT/metrics.txt"
grep -qF 'rtsp://viewer:***@camera.example/live' "$OUT/state.json" || fail "/state: the source is not shown with its password hidden"
grep -qF 'rtsp://viewer:***@camera.example/live' "$OUT/metrics.txt" || fail "/metrics: the source label is not shown with its password hidden"
stop_viewer "$PID" access
grep -qF 'rtsp://viewer:***@camera.example/live' "$OUT/access.svg" || fail "report: the source is not shown with its password hidden"
# A source that fails at start: the driver's line quotes the pipeline.
run failing --display=headless --script=/dev/null \
  --camera="gst:rtspsrc location=rtsp://viewer:$SECRET@127.0.0.1:1/live"
expect_status failing 2
expect_in failing err 'rtsp://viewer:***@127.0.0.1:1/live'
for file in state.json metrics.txt access.svg access.err failing.err; do
  ! grep -qF "$SECRET" "$OUT/$file" || fail "$file shows the password"
done
rows=$((rows + 5))

# The web side's other options without --http: refused, nothing run.
for option in --http-fps=10 --http-control --http-token="$OUT/token"; do
  run "alone${option%%=*}" --display=headless --script=/dev/null "$option"
  expect_status "alone${option%%=*}" 2
  expect_in "alone${option%%=*}" err "${option%%=*} needs --http"
  rows=$((rows + 1))
done
# A token file that holds no usable token is a launcher error.
printf 'short\n' >"$OUT/short.token"
run short_token --display=headless --script=/dev/null --http=0 --http-control --http-token="$OUT/short.token"
expect_status short_token 2
expect_in short_token err "--http-token=$OUT/short.token: expected one line of at least 16"
echo "PASS ($((rows + 1)) rows)"
