# Shared by the web side's end-to-end scripts (tests/e2e/web_*.sh), sourced
# after lib/e2e.bash: viewers started in the background with --http=0 and
# their URL read from the start line, bounded waits on conditions, and an
# exit trap that ends every process a script started.
need curl

STARTED_PIDS=()
end_started() {
  local pid
  for pid in "${STARTED_PIDS[@]}"; do
    kill -TERM "$pid" 2>/dev/null
  done
  for pid in "${STARTED_PIDS[@]}"; do
    wait "$pid" 2>/dev/null
  done
}
trap end_started EXIT

# started PID: the exit trap ends it if the script does not.
started() {
  STARTED_PIDS+=("$1")
}

# wait_until SECONDS COMMAND...: polls the command until it succeeds; false
# once the bound has passed (never less than AWAIT_BOUND_S, which is sized
# for a busy machine: SECONDS says what the wait is for).
wait_until() {
  local bound=$(($1 > AWAIT_BOUND_S ? $1 : AWAIT_BOUND_S))
  shift
  local deadline=$((SECONDS + bound))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# start_viewer LABEL ARG...: csi_app in the background with --http=0 and the
# arguments; sets VIEWER_PID and URL (ending in /) once the start line is out.
start_viewer() {
  local label=$1
  shift
  timeout --kill-after=5 "$RUN_BOUND_S" "$APP" --http=0 "$@" >"$OUT/$label.out" 2>"$OUT/$label.err" &
  VIEWER_PID=$!
  started "$VIEWER_PID"
  wait_until 20 grep -qs '^http: serving ' "$OUT/$label.err" || {
    cat "$OUT/$label.err" >&2
    fail "$label: no 'http: serving' line within 20 s"
  }
  URL=$(sed -n 's/^http: serving \([^ ]*\).*/\1/p' "$OUT/$label.err" | head -1)
}

# stop_viewer PID LABEL: SIGTERM, then the viewer must end within 10 s with
# the signal's status.
stop_viewer() {
  local pid=$1 label=$2
  kill -TERM "$pid" 2>/dev/null
  local deadline=$((SECONDS + 10))
  while kill -0 "$pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$label: still running 10 s after SIGTERM"
    sleep 0.05
  done
  wait "$pid"
  STATUS=$?
  [ "$STATUS" -eq 143 ] || {
    cat "$OUT/$label.err" >&2
    fail "$label: status $STATUS after SIGTERM, expected 143"
  }
}

# state_field URL KEY: one top-level value of /state, or a figure's with
# figures.KEY.
state_field() {
  curl -s --max-time 5 "${1}state" | python3 -c '
import json, sys
value = json.load(sys.stdin)
for part in sys.argv[1].split("."):
    value = value[part]
print(json.dumps(value))' "$2"
}

# A script that starts capture and then waits, so the viewer runs until
# the test ends it.
capture_script() {
  write_script "${1:-capture}.script" "key c" "frames 3" "sleep 600000"
}
