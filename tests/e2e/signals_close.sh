# SIGTERM and SIGINT close the main window as its close box would: the
# program ends normally with status 0, also while a script waits for input.
. "$(dirname "$0")/lib/e2e.bash" "$@"

# Waits (bounded) until a file exists.
await_file() {
  local tries=0
  until [ -e "$1" ]; do
    tries=$((tries + 1))
    [ $tries -le 600 ] || return 1
    sleep 0.05
  done
}

# A background job of a script without job control ignores SIGINT from the
# start; with job control it gets the signals a terminal would send.
set -m
for signal in TERM INT; do
  label=sig$signal
  rm -f "$OUT/$label.fifo"
  mkfifo "$OUT/$label.fifo"
  "$APP" --display=headless --script=- <"$OUT/$label.fifo" >"$OUT/$label.out" 2>"$OUT/$label.err" &
  pid=$!
  exec 3>"$OUT/$label.fifo"
  # The screenshot proves the window is up and the script is being read.
  echo "screenshot $OUT/$label.png" >&3
  await_file "$OUT/$label.png" || { kill -KILL $pid; fail "$label: the script never ran"; }
  kill -$signal $pid
  wait $pid
  STATUS=$?
  exec 3>&-
  expect_status $label 0
  expect_not_in $label err "script:"
done
echo "PASS"
