# --push: a real Pushgateway on 127.0.0.1 receives the totals, verdict and
# exit status of a 3-second run (and, with --push-interval, its figures while
# it runs); a real Prometheus scraping the gateway answers a query for them;
# a gateway that cannot be reached is one line and leaves the status as it was.
. "$(dirname "$0")/lib/e2e.bash" "$@"
. "$(dirname "$0")/../web/web_e2e.bash"
need prometheus-pushgateway prometheus python3 jq

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
GATEWAY_PORT=$(free_port)
GATEWAY=http://127.0.0.1:$GATEWAY_PORT
prometheus-pushgateway --web.listen-address="127.0.0.1:$GATEWAY_PORT" \
  --persistence.file="$OUT/gateway.data" >"$OUT/gateway.log" 2>&1 &
GATEWAY_PID=$!
started "$GATEWAY_PID"
wait_until 30 curl -sf -o /dev/null "$GATEWAY/-/ready" || {
  tail -20 "$OUT/gateway.log" >&2
  fail "the Pushgateway did not become ready within 30 s"
}

# gateway_value NAME: the value the gateway holds for a series of job csi_app.
gateway_value() {
  curl -s --max-time 5 "$GATEWAY/api/v1/metrics" | jq -r --arg name "$1" '
    .data[] | select(.labels.job == "csi_app") | .[$name].metrics[0].value // empty' | head -1
}

# --- A 3-second run that pushes every second and at exit; its script fails
# on purpose, so the verdict pushed is a failure with status 1.
script=$(write_script push.script "key c" "sleep 3000" "expect lost == 0")
timeout --kill-after=5 "$RUN_BOUND_S" "$APP" --display=headless --camera=sim:lose=10 --debug=none \
  --script="$script" --stats --push="$GATEWAY" --push-interval=1 >"$OUT/push.out" 2>"$OUT/push.err" &
RUN_PID=$!
started "$RUN_PID"
# While it runs, the periodic pushes arrive: a run not finished yet.
pushed_while_running() { [ "$(gateway_value csi_app_run_finished)" = 0 ]; }
wait_until 20 pushed_while_running ||
  fail "no periodic push reached the gateway while the run went on"
wait "$RUN_PID"
STATUS=$?
expect_status push 1
[ "$(gateway_value csi_app_run_finished)" = 1 ] || fail "the final push did not arrive"
[ "$(gateway_value csi_app_exit_status)" = 1 ] || fail "the gateway holds exit status $(gateway_value csi_app_exit_status), expected 1"
[ "$(gateway_value csi_app_run_passed)" = 0 ] || fail "the gateway holds a passed run"
expect_in push err "script:3: expected lost == 0, got"
# The totals pushed are those of the total line.
lost=$(sed -n 's/^stats: total .* lost=\([0-9]*\) .*/\1/p' "$OUT/push.err")
[ -n "$lost" ] || fail "no total line: $(cat "$OUT/push.err")"
[ "$(gateway_value csi_app_lost_total)" = "$lost" ] ||
  fail "the gateway holds $(gateway_value csi_app_lost_total) lost frames, the run lost $lost"
delivered=$(gateway_value csi_app_delivered_total)
[ "${delivered:-0}" -gt 30 ] || fail "the gateway holds $delivered delivered frames of a 3-second run"
# job and instance, as the gateway groups them: the host name and the source.
curl -s --max-time "$AWAIT_BOUND_S" "$GATEWAY/api/v1/metrics" | jq -e --arg host "$(hostname)" '
  [.data[] | select(.labels.job == "csi_app") | .labels.instance] == [$host + " sim"]' >/dev/null ||
  fail "the group's instance is not the host name and the source"

# --- Prometheus scraping the gateway answers a query for the pushed totals.
PROMETHEUS_PORT=$(free_port)
mkdir -p "$OUT/tsdb"
cat >"$OUT/prometheus.yml" <<YML
global:
  scrape_interval: 250ms
  scrape_timeout: 200ms
scrape_configs:
  - job_name: pushgateway
    honor_labels: true
    static_configs:
      - targets: ['127.0.0.1:$GATEWAY_PORT']
YML
prometheus --config.file="$OUT/prometheus.yml" --storage.tsdb.path="$OUT/tsdb" \
  --web.listen-address="127.0.0.1:$PROMETHEUS_PORT" >"$OUT/prometheus.log" 2>&1 &
PROMETHEUS_PID=$!
started "$PROMETHEUS_PID"
query() {
  curl -s --max-time 5 "http://127.0.0.1:$PROMETHEUS_PORT/api/v1/query" --data-urlencode "query=$1" |
    jq -r '.data.result[0].value[1] // empty'
}
answers() { [ "$(query 'csi_app_lost_total{job="csi_app"}')" = "$lost" ]; }
wait_until 60 answers || {
  tail -20 "$OUT/prometheus.log" >&2
  fail "prometheus does not answer the pushed lost total $lost: '$(query 'csi_app_lost_total{job="csi_app"}')'"
}
[ "$(query 'csi_app_exit_status{job="csi_app"}')" = 1 ] || fail "prometheus does not answer the pushed exit status"

# --- A gateway nobody listens on: one line, and the status the run had anyway.
DEAD_PORT=$(free_port)
for wanted in 0 1; do
  if [ "$wanted" = 0 ]; then
    script=$(write_script unreachable.script "key c" "frames 3" "close")
  else
    script=$(write_script unreachable.script "key c" "frames 3" "expect delivered < 0")
  fi
  run "unreachable_$wanted" --display=headless --debug=none --script="$script" \
    --push="http://127.0.0.1:$DEAD_PORT"
  expect_status "unreachable_$wanted" "$wanted"
  [ "$(grep -c -- "--push=http://127.0.0.1:$DEAD_PORT: cannot push" "$OUT/unreachable_$wanted.err")" = 1 ] ||
    { cat "$OUT/unreachable_$wanted.err" >&2; fail "unreachable: not one line for the failed push"; }
done

# --- libcurl is opened only for --push: a file of its name that is no
# library, where the loader looks first, changes nothing for a run without
# it, and is one line naming the library and its package for a run with it.
mkdir -p "$OUT/junk.lib"
echo "not a shared object" >"$OUT/junk.lib/libcurl.so.4"
script=$(write_script junk.script "screenshot $OUT/junk.png" "close")
LD_LIBRARY_PATH=$OUT/junk.lib run junk_plain --display=headless --debug=none --script="$script"
expect_status junk_plain 0
expect_not_in junk_plain err "libcurl"
LD_LIBRARY_PATH=$OUT/junk.lib run junk_push --display=headless --debug=none --script="$script" \
  --push="$GATEWAY"
expect_status junk_push 0
expect_in junk_push err "cannot load libcurl.so.4"
expect_in junk_push err "libcurl4"

kill -TERM "$PROMETHEUS_PID" "$GATEWAY_PID"
wait "$PROMETHEUS_PID" "$GATEWAY_PID"
echo "PASS"
