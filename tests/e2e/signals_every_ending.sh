# Every catchable signal that would end the process ends a run as SIGTERM
# does, while it records and its frame log's reader takes nothing: status
# 128 + N, one line naming the signal, the report written, no part file left.
. "$(dirname "$0")/lib/e2e.bash" "$@"

part_left() { compgen -G "$OUT/$1/.*.part" >/dev/null || compgen -G "$OUT/.$1*.part" >/dev/null; }
# The frame log's FIFO has filled: its writer waits in poll() for room.
log_stalled() { grep -qsE "do_sys_poll|poll_schedule_timeout" /proc/"$1"/task/*/wchan; }

set -m
rows=0
for signal in HUP INT QUIT TERM ALRM VTALRM PROF XCPU XFSZ; do
  label=$signal
  mkdir -p "$OUT/$label"
  rm -f "$OUT/$label.fifo" && mkfifo "$OUT/$label.fifo"
  exec 4<>"$OUT/$label.fifo" # a reader that never reads
  small_pipe "$OUT/$label.fifo"
  script=$(write_script $label.script "key C" "frames 3" "screenshot $OUT/$label.png" "sleep 600000")
  "$APP" --display=headless --screen=320x240 --camera=sim:fps=0 --script="$script" \
    --record="$OUT/$label/f-######.yuv" --frame-log="$OUT/$label.fifo" --report="$OUT/$label.svg" \
    >"$OUT/$label.out" 2>"$OUT/$label.err" &
  pid=$!
  await test -e "$OUT/$label.png" || { kill -KILL $pid; fail "$label: the script never ran"; }
  await log_stalled $pid || { kill -KILL $pid; fail "$label: the frame log never filled its FIFO"; }
  kill -"$signal" $pid
  wait $pid
  STATUS=$?
  exec 4<&-
  expect_status "$label" $((128 + $(kill -l "$signal")))
  expect_in "$label" err "csi_app: stopped by SIG$signal"
  expect_not_in "$label" err "stopping at once"
  [ -s "$OUT/$label.svg" ] || fail "$label: no report was written"
  ! part_left "$label" || fail "$label: a part file was left"
  rm -rf "${OUT:?}/$label"
  rows=$((rows + 1))
done
echo "PASS ($rows rows)"
