# Signals at every moment of a run: SIGINT, SIGTERM and SIGHUP each end the
# program in an orderly way within a second, at any stage, with the status of
# a signalled run (128 + N) and one line saying so, leaving no part of a
# screenshot behind; a second, different signal ends it at once.
. "$(dirname "$0")/lib/e2e.bash" "$@"
need perl

# The wall-clock bound after a signal, sized for a busy machine (lib/e2e.bash).
BOUND_MS=$SIGNAL_BOUND_MS

# A part file of a screenshot being written exists in the folder.
part_exists() { compgen -G "$OUT/.$1.*.part" >/dev/null; }
# The main thread of PID waits in the kernel on a FIFO's open or read.
blocked_on_fifo() { grep -qE 'wait_for_partner|fifo|pipe' "/proc/$1/task/$1/wchan" 2>/dev/null; }
# A thread of PID waits in poll(): the script reader, waiting for input.
polling() { grep -qsE "do_sys_poll|poll_schedule_timeout" /proc/"$1"/task/*/wchan; }
# Whether PID has ended (it is waited for by the caller).
ended() { ! kill -0 "$1" 2>/dev/null; }

status_of_signal() { # NAME -> 128 + its number
  echo $((128 + $(kill -l "$1")))
}

# signal_and_check LABEL SIGNAL PID: sends it, waits for the end, checks the
# time, status and the one line.
signal_and_check() {
  local label=$1 signal=$2 pid=$3 start end
  start=$(date +%s%N)
  kill -"$signal" "$pid"
  wait "$pid"
  STATUS=$?
  end=$(date +%s%N)
  exec 3>&-
  local took=$(((end - start) / 1000000))
  [ $took -le $BOUND_MS ] || fail "$label: took $took ms after SIG$signal"
  expect_status "$label" "$(status_of_signal "$signal")"
  expect_in "$label" err "csi_app: stopped by SIG$signal"
  # The tool's own debug lines aside, that line is all the launcher says.
  [ "$(grep -c -e '^csi_app: ' -e '^script' "$OUT/$label.err")" -eq 1 ] || {
    cat "$OUT/$label.err" >&2
    fail "$label: more than one message on standard error"
  }
}

# Background jobs of a script without job control ignore SIGINT from the
# start; with job control they get the signals a terminal would send.
set -m
rows=0
for signal in INT TERM HUP; do
  # Before anything runs (while the options are read): the signal is already
  # waiting when the program starts.
  label=parse_$signal
  perl -MPOSIX -e 'my $s = POSIX::SigSet->new(&{"POSIX::SIG$ARGV[0]"}); sigprocmask(SIG_BLOCK, $s);
                   kill $ARGV[0], $$; shift; exec @ARGV or exit 127' \
    "$signal" "$APP" --display=headless --screen=640x480 >"$OUT/$label.out" 2>"$OUT/$label.err"
  STATUS=$?
  expect_status "$label" "$(status_of_signal "$signal")"
  expect_in "$label" err "csi_app: stopped by SIG$signal"
  rows=$((rows + 1))

  # A raw camera on a FIFO nobody writes to: refused at once, so the start
  # never blocks there and no signal is needed to end it.
  label=driver_$signal
  rm -f "$OUT/$label.fifo" && mkfifo "$OUT/$label.fifo"
  "$APP" --display=headless --camera=raw:"$OUT/$label.fifo" >"$OUT/$label.out" 2>"$OUT/$label.err" &
  pid=$!
  await ended $pid || { kill -KILL $pid; fail "$label: the raw camera did not refuse the FIFO at once"; }
  wait $pid
  STATUS=$?
  expect_status "$label" 2
  expect_in "$label" err "raw camera"
  rows=$((rows + 1))

  # The `stats` command writing to a standard output nobody reads: the
  # runner waits for room in poll(), never stuck in write(), so the signal
  # ends the run in the orderly way (not by the forced stop after 800 ms).
  label=stats_$signal
  rm -f "$OUT/$label.fifo" && mkfifo "$OUT/$label.fifo"
  exec 4<>"$OUT/$label.fifo"  # a reader that never reads, so the pipe fills
  script=$(write_script $label.script $(for ((line = 0; line < 2000; line++)); do echo stats; done))
  "$APP" --display=headless --camera=null --script="$script" >"$OUT/$label.fifo" 2>"$OUT/$label.err" &
  pid=$!
  await polling $pid || { kill -KILL $pid; fail "$label: the stats lines never filled the pipe"; }
  signal_and_check "$label" "$signal" $pid
  exec 4<&-
  rows=$((rows + 1))

  # A blocked read of the script: one command ran, the FIFO stays open and silent.
  label=script_$signal
  rm -f "$OUT/$label.fifo" && mkfifo "$OUT/$label.fifo"
  "$APP" --display=headless --script="$OUT/$label.fifo" >"$OUT/$label.out" 2>"$OUT/$label.err" &
  pid=$!
  exec 3>"$OUT/$label.fifo"
  echo "screenshot $OUT/$label.png" >&3
  await test -e "$OUT/$label.png" || { kill -KILL $pid; fail "$label: the script never ran"; }
  signal_and_check "$label" "$signal" $pid
  rows=$((rows + 1))

  # A script FIFO that no writer ever opens: it is opened without waiting,
  # and the reader's wait for a writer is the one the signal ends.
  label=nowriter_$signal
  rm -f "$OUT/$label.fifo" && mkfifo "$OUT/$label.fifo"
  "$APP" --display=headless --script="$OUT/$label.fifo" >"$OUT/$label.out" 2>"$OUT/$label.err" &
  pid=$!
  await polling $pid || { kill -KILL $pid; fail "$label: the script reader never waited"; }
  signal_and_check "$label" "$signal" $pid
  rows=$((rows + 1))

  # Standard input as the script, the same.
  label=stdin_$signal
  rm -f "$OUT/$label.fifo" && mkfifo "$OUT/$label.fifo"
  "$APP" --display=headless --script=- <"$OUT/$label.fifo" >"$OUT/$label.out" 2>"$OUT/$label.err" &
  pid=$!
  exec 3>"$OUT/$label.fifo"
  echo "screenshot $OUT/$label.png" >&3
  await test -e "$OUT/$label.png" || { kill -KILL $pid; fail "$label: the script never ran"; }
  signal_and_check "$label" "$signal" $pid
  rows=$((rows + 1))

  # During capture: frames are being drawn while the script sleeps.
  label=capture_$signal
  script=$(write_script $label.script "key C" "frames 3" "screenshot $OUT/$label.png" "sleep 600000")
  "$APP" --display=headless --camera=sim:fps=0 --script="$script" >"$OUT/$label.out" 2>"$OUT/$label.err" &
  pid=$!
  await test -e "$OUT/$label.png" || { kill -KILL $pid; fail "$label: the script never ran"; }
  signal_and_check "$label" "$signal" $pid
  rows=$((rows + 1))

  # During a large screenshot: it is stopped, and nothing of it is left.
  label=shot_$signal
  script=$(write_script $label.script "key C" "frames 2" "screenshot $OUT/$label.png" "close")
  "$APP" --display=headless --screen=4096x4096 --camera=sim:fps=0 --script="$script" \
    >"$OUT/$label.out" 2>"$OUT/$label.err" &
  pid=$!
  if await part_exists "$label.png"; then
    signal_and_check "$label" "$signal" $pid
    [ ! -e "$OUT/$label.png" ] || fail "$label: a screenshot was left although it was stopped"
    ! part_exists "$label.png" || fail "$label: a part of the screenshot was left"
  else
    fail "$label: the screenshot never started"
  fi
  rows=$((rows + 1))
done

# Two different signals at once during a large screenshot: the second stops
# the program at once, and that stop too removes the part file.
for ((run = 0; run < 5; run++)); do
  label=shot_twice_$run
  script=$(write_script $label.script "key C" "frames 2" "screenshot $OUT/$label.png" "close")
  "$APP" --display=headless --screen=4096x4096 --camera=sim:fps=0 --script="$script" \
    >"$OUT/$label.out" 2>"$OUT/$label.err" &
  pid=$!
  await part_exists "$label.png" || { kill -KILL $pid; fail "$label: the screenshot never started"; }
  kill -TERM $pid
  kill -INT $pid
  wait $pid
  STATUS=$?
  [ $STATUS -eq 143 ] || [ $STATUS -eq 130 ] || fail "$label: status $STATUS"
  ! part_exists "$label.png" || fail "$label: a part of the screenshot was left"
  rows=$((rows + 1))
done

# A second signal of another kind while the first is being served: the
# program ends at once, either orderly or by the second; never later.
label=second
rm -f "$OUT/$label.fifo" && mkfifo "$OUT/$label.fifo"
"$APP" --display=headless --script="$OUT/$label.fifo" >"$OUT/$label.out" 2>"$OUT/$label.err" &
pid=$!
exec 3>"$OUT/$label.fifo"
echo "screenshot $OUT/$label.png" >&3
await test -e "$OUT/$label.png" || { kill -KILL $pid; fail "$label: the script never ran"; }
kill -TERM $pid
kill -INT $pid
wait $pid
STATUS=$?
exec 3>&-
[ $STATUS -eq 143 ] || [ $STATUS -eq 130 ] || fail "$label: status $STATUS"
echo "PASS ($rows rows)"
