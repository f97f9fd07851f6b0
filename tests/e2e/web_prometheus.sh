# The metrics as Prometheus takes them: promtool's check passes on /metrics,
# and a real Prometheus server (Debian's, on a free port with its own
# storage, scraping every quarter second) scrapes two viewers; a query
# through its HTTP API returns each one's delivered-frame counter, rising.
. "$(dirname "$0")/lib/e2e.bash" "$@"
. "$(dirname "$0")/../web/web_e2e.bash"
need prometheus promtool python3

start_viewer first --display=headless --camera=sim --script="$(capture_script first)"
FIRST=$URL FIRST_PID=$VIEWER_PID
start_viewer second --display=headless --camera=sim:fps=20 --script="$(capture_script second)"
SECOND=$URL SECOND_PID=$VIEWER_PID

curl -s --max-time "$AWAIT_BOUND_S" "${FIRST}metrics" >"$OUT/metrics.txt"
promtool check metrics <"$OUT/metrics.txt" >"$OUT/promtool.out" 2>&1 || {
  cat "$OUT/promtool.out" >&2
  fail "promtool check metrics found problems in $OUT/metrics.txt"
}

# The documented many-viewer configuration and its queries are valid.
DOCS="$(cd "$(dirname "$0")/../../docs/prometheus" && pwd)"
promtool check config "$DOCS/prometheus.yml" >"$OUT/docs_config.out" 2>&1 || {
  cat "$OUT/docs_config.out" >&2
  fail "docs/prometheus/prometheus.yml does not pass promtool check config"
}

target() {  # URL: host:port
  local rest=${1#http://}
  echo "${rest%/}"
}
PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$OUT/tsdb"
cat >"$OUT/prometheus.yml" <<YML
global:
  scrape_interval: 250ms
  scrape_timeout: 200ms
  evaluation_interval: 250ms
rule_files:
  - $DOCS/csi_app_rules.yml
scrape_configs:
  - job_name: csi_app
    static_configs:
      - targets: ['$(target "$FIRST")', '$(target "$SECOND")']
YML
prometheus --config.file="$OUT/prometheus.yml" --storage.tsdb.path="$OUT/tsdb" \
  --web.listen-address="127.0.0.1:$PORT" >"$OUT/prometheus.log" 2>&1 &
PROMETHEUS_PID=$!
started "$PROMETHEUS_PID"
wait_until 30 curl -sf -o /dev/null "http://127.0.0.1:$PORT/-/ready" || {
  tail -20 "$OUT/prometheus.log" >&2
  fail "prometheus did not become ready within 30 s"
}

# delivered: "INSTANCE VALUE" per viewer, sorted, from an instant query.
delivered() {
  curl -s --max-time 5 "http://127.0.0.1:$PORT/api/v1/query" \
    --data-urlencode 'query=csi_app_delivered_total{job="csi_app",source=~"sim"}' | python3 -c '
import json, sys
reply = json.load(sys.stdin)
for series in sorted(reply["data"]["result"], key=lambda s: s["metric"]["instance"]):
    print(series["metric"]["instance"], int(float(series["value"][1])))'
}
both_scraped() {
  delivered >"$OUT/delivered.1" && [ "$(wc -l <"$OUT/delivered.1")" = 2 ] &&
    ! grep -q ' 0$' "$OUT/delivered.1"
}
wait_until 30 both_scraped || fail "prometheus has not scraped both viewers: $(cat "$OUT/delivered.1")"
both_rising() {
  delivered >"$OUT/delivered.2" || return 1
  [ "$(wc -l <"$OUT/delivered.2")" = 2 ] || return 1
  python3 - "$OUT/delivered.1" "$OUT/delivered.2" <<'PY'
import sys
before = dict(line.split() for line in open(sys.argv[1]))
after = dict(line.split() for line in open(sys.argv[2]))
sys.exit(0 if before.keys() == after.keys() and all(int(after[k]) > int(before[k]) for k in before) else 1)
PY
}
wait_until 30 both_rising || fail "the delivered counters did not rise: $(cat "$OUT/delivered.1") then $(cat "$OUT/delivered.2")"
grep -q "$(target "$FIRST")" "$OUT/delivered.2" || fail "no series for the first viewer"
grep -q "$(target "$SECOND")" "$OUT/delivered.2" || fail "no series for the second viewer"

# The documented picture-rate query gives each viewer's rate.
rates() {
  curl -s --max-time 5 "http://127.0.0.1:$PORT/api/v1/query" \
    --data-urlencode 'query=csi_app:pictures:rate1m > 0' | python3 -c '
import json, sys
print(len(json.load(sys.stdin)["data"]["result"]))' >"$OUT/rates.out"
  [ "$(cat "$OUT/rates.out")" = 2 ]
}
wait_until 30 rates || fail "the documented rate query does not give both viewers"
# And the p99 latency from the viewers' latency histograms.
p99s() {
  curl -s --max-time 5 "http://127.0.0.1:$PORT/api/v1/query" \
    --data-urlencode 'query=csi_app:latency_seconds:p99_5m > 0' | python3 -c '
import json, sys
print(len(json.load(sys.stdin)["data"]["result"]))' >"$OUT/p99.out"
  [ "$(cat "$OUT/p99.out")" = 2 ]
}
wait_until 30 p99s || fail "the documented p99 latency query does not give both viewers"
# The content checks reach Prometheus too: both sims' pictures measured
# (the bars' mean luma lies well inside 0..255) and no frame repeated.
content() {
  curl -s --max-time 5 "http://127.0.0.1:$PORT/api/v1/query" \
    --data-urlencode 'query=csi_app_picture_luma_mean > 50 and on(instance) csi_app_repeated_total == 0' |
    python3 -c '
import json, sys
print(len(json.load(sys.stdin)["data"]["result"]))' >"$OUT/content.out"
  [ "$(cat "$OUT/content.out")" = 2 ]
}
wait_until 30 content || fail "the picture figures and repeats did not reach Prometheus for both viewers"

kill -TERM "$PROMETHEUS_PID"
wait "$PROMETHEUS_PID"
stop_viewer "$FIRST_PID" first
stop_viewer "$SECOND_PID" second
echo "PASS"
