# Metrics that add up across viewers: two viewers, stopped on purpose after
# some frames, give the same bucket lines; a real Prometheus scraping both
# answers sum by (le) with the sum of their own counts; every query of the
# Grafana dashboard returns without error (those of running figures with
# data); and the stall alert's cases, a deliberate stop among them, pass
# promtool test rules.
. "$(dirname "$0")/lib/e2e.bash" "$@"
. "$(dirname "$0")/../web/web_e2e.bash"
need prometheus promtool python3 jq
DOCS="$(cd "$(dirname "$0")/../../docs/prometheus" && pwd)"

promtool check rules "$DOCS/csi_app_rules.yml" >"$OUT/rules.out" 2>&1 ||
  { cat "$OUT/rules.out" >&2; fail "docs/prometheus/csi_app_rules.yml does not pass promtool check rules"; }
promtool test rules "$DOCS/csi_app_rules_test.yml" >"$OUT/rules_test.out" 2>&1 ||
  { cat "$OUT/rules_test.out" >&2; fail "the stall alert's cases fail promtool test rules"; }

# Each viewer's script is a FIFO fed step by step: capture runs while
# Prometheus scrapes, then is stopped on purpose.
mkfifo "$OUT/first.fifo" "$OUT/second.fifo"
start_viewer first --display=headless --camera=sim --script="$OUT/first.fifo"
FIRST=$URL FIRST_PID=$VIEWER_PID
exec 3>"$OUT/first.fifo"
# Without the first script's write end, which would keep that script from
# ending when fd 3 closes; Prometheus holds neither.
start_viewer second --display=headless --camera=sim:fps=15:lose=4 --script="$OUT/second.fifo" 3>&-
SECOND=$URL SECOND_PID=$VIEWER_PID
exec 4>"$OUT/second.fifo"
printf '%s\n' "key c" "frames 10" >&3
printf '%s\n' "key c" "frames 10" >&4
# buckets URL NAME: "LE COUNT" lines of a histogram, as the viewer serves it.
buckets() {
  curl -s --max-time 5 "${1}metrics" |
    sed -n "s/^$2_bucket{.*le=\"\\([^\"]*\\)\"} \\([0-9]*\\)$/\\1 \\2/p"
}
target() {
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
  --web.listen-address="127.0.0.1:$PORT" >"$OUT/prometheus.log" 2>&1 3>&- 4>&- &
PROMETHEUS_PID=$!
started "$PROMETHEUS_PID"
wait_until 30 curl -sf -o /dev/null "http://127.0.0.1:$PORT/-/ready" ||
  { tail -20 "$OUT/prometheus.log" >&2; fail "prometheus did not become ready within 30 s"; }
query() {  # QUERY: the whole reply
  curl -s --max-time 5 "http://127.0.0.1:$PORT/api/v1/query" --data-urlencode "query=$1"
}

# Prometheus sees capture run: pictures drawn and, for the second viewer,
# frames lost, by cause.
running() {
  [ "$(query 'csi_app:pictures:rate1m > 0' | jq '.data.result | length')" = 2 ] &&
    [ "$(query 'csi_app:frames_missing:rate1m_per_minute{cause="lost"} > 0' | jq '.data.result | length')" = 1 ]
}
wait_until 60 running || fail "prometheus does not see both viewers capture and the second lose frames: $(query 'csi_app:frames_missing:rate1m_per_minute')"

# Stopped on purpose: the counts hold still and capture is no longer wanted.
printf '%s\n' "key s" >&3
printf '%s\n' "key s" >&4
not_wanted() { curl -s --max-time 5 "${1}metrics" | grep -q '^csi_app_capture_wanted{.*} 0$'; }
wait_until 60 not_wanted "$FIRST" || fail "first: capture still wanted after its stop"
wait_until 60 not_wanted "$SECOND" || fail "second: capture still wanted after its stop"
# Taken once the worker has left: nothing is counted after.
for name in csi_app_latency_seconds csi_app_frame_interval_seconds; do
  buckets "$FIRST" "$name" >"$OUT/$name.first"
  buckets "$SECOND" "$name" >"$OUT/$name.second"
  [ "$(wc -l <"$OUT/$name.first")" = 18 ] || fail "$name: $(wc -l <"$OUT/$name.first") bucket lines, expected 17 bounds and +Inf"
  cmp -s <(cut -d' ' -f1 "$OUT/$name.first") <(cut -d' ' -f1 "$OUT/$name.second") ||
    fail "$name: the two viewers' bucket bounds differ"
  cmp -s "$OUT/$name.first" "$OUT/$name.second" && fail "$name: the two viewers' counts are the same; the test shows nothing"
done
grep -qx '0.0167 [0-9]*' "$OUT/csi_app_latency_seconds.first" || fail "no 16.7 ms bucket: $(cat "$OUT/csi_app_latency_seconds.first")"

# sum by (le) over both is, bucket by bucket, the sum of their own counts.
python3 - "$OUT/csi_app_latency_seconds.first" "$OUT/csi_app_latency_seconds.second" >"$OUT/expected_sum" <<'PY'
import sys
first = dict(line.split() for line in open(sys.argv[1]))
second = dict(line.split() for line in open(sys.argv[2]))
for le in first:
    print(le, int(first[le]) + int(second[le]))
PY
summed() {
  query 'sum by (le) (csi_app_latency_seconds_bucket{job="csi_app"})' | python3 -c '
import json, sys
reply = json.load(sys.stdin)
rows = {s["metric"]["le"]: int(float(s["value"][1])) for s in reply["data"]["result"]}
def key(le):
    return float("inf") if le == "+Inf" else float(le)
for le in sorted(rows, key=key):
    print(le, rows[le])' >"$OUT/summed" 2>/dev/null
  cmp -s <(sort "$OUT/expected_sum") <(sort "$OUT/summed")
}
wait_until 60 summed || fail "sum by (le) over both viewers is not the sum of their counts: $(paste "$OUT/expected_sum" "$OUT/summed")"

# Every query of the dashboard, with its viewer variable at All, returns
# without error; the running figures' with data once the rules have run.
DASHBOARD="$DOCS/csi_app_dashboard.json"
jq -e '.title and (.panels | length >= 5) and ([.panels[].targets[].expr] | length >= 5) and
  ([.panels[].datasource.uid] | all(. == "${DS_PROMETHEUS}"))' "$DASHBOARD" >/dev/null ||
  fail "the dashboard is not a Grafana dashboard with its panels' queries"
jq -r '.panels[].targets[].expr' "$DASHBOARD" | sed 's/\$instance/.*/g' >"$OUT/dashboard_queries"
must_have_data='csi_app:pictures:rate1m|csi_app:frames_missing|csi_app:latency_seconds|csi_app_capture_wanted|csi_app_capturing'
answers_all() {
  local expr reply
  while IFS= read -r expr; do
    reply=$(query "$expr")
    [ "$(jq -r .status <<<"$reply")" = success ] || { echo "$expr: $reply" >"$OUT/dashboard_failure"; return 2; }
    if grep -qE "$must_have_data" <<<"$expr" && [ "$(jq '.data.result | length' <<<"$reply")" = 0 ]; then
      echo "$expr: no data yet" >"$OUT/dashboard_failure"
      return 1
    fi
  done <"$OUT/dashboard_queries"
}
wait_until 60 answers_all || fail "a dashboard query: $(cat "$OUT/dashboard_failure")"
# The dashboard's viewer variable finds both viewers.
[ "$(curl -s -G --max-time "$AWAIT_BOUND_S" "http://127.0.0.1:$PORT/api/v1/label/instance/values" \
  --data-urlencode 'match[]=csi_app_pictures_total' | jq '.data | length')" = 2 ] ||
  fail "the dashboard's viewer variable does not find both viewers"
# Both stopped on purpose: the stall alert is neither pending nor firing.
[ "$(query 'ALERTS{alertname="CsiAppStalled"}' | jq '.data.result | length')" = 0 ] ||
  fail "the stall alert is pending or firing after a deliberate stop"

# The scripts end, so the viewers close by themselves.
exec 3>&- 4>&-
wait "$FIRST_PID" || fail "first: status $? at the end of its script"
wait "$SECOND_PID" || fail "second: status $? at the end of its script"
kill -TERM "$PROMETHEUS_PID"
wait "$PROMETHEUS_PID"
echo "PASS"
