# A run's status tells the truth, every time: cases that used to race with
# WinMain's return, each run many times. A command after the one that ended
# the program always fails; the ending command as the last one always exits
# 0; a signal at any early moment is always a signalled run, never success,
# and a screenshot is either whole or not there.
. "$(dirname "$0")/lib/e2e.bash" "$@"

RUNS=${E2E_RACE_RUNS:-200}

# repeat LABEL WANTED_STATUS TEXT ARG... : RUNS runs, each with that status
# and (when TEXT is not empty) that line on standard error.
repeat() {
  local label=$1 wanted=$2 text=$3
  shift 3
  for ((run = 0; run < RUNS; run++)); do
    "$APP" "$@" >"$OUT/$label.out" 2>"$OUT/$label.err"
    STATUS=$?
    [ $STATUS -eq "$wanted" ] || { cat "$OUT/$label.err" >&2; fail "$label: run $run: status $STATUS, expected $wanted"; }
    [ -z "$text" ] || grep -qxF -- "$text" "$OUT/$label.err" || { cat "$OUT/$label.err" >&2; fail "$label: run $run: no line '$text'"; }
  done
}

q_then_c=$(write_script q_then_c.script "key Q" "key C")
repeat q_then_c 1 "script:2: the program has already ended (line 1 ended it)" \
  --display=headless --camera=null --script="$q_then_c"
q_last=$(write_script q_last.script "key C" "key Q" "# a comment after it is no command")
repeat q_last 0 "" --display=headless --camera=null --script="$q_last"
quit_then_frames=$(write_script quit_then_frames.script "click 160 10" "frames 1")
repeat quit_then_frames 1 "script:2: the program has already ended (line 1 ended it)" \
  --display=headless --camera=null --script="$quit_then_frames"
close_then_shot=$(write_script close_then_shot.script "close" "screenshot $OUT/never.png")
repeat close_then_shot 1 "script:2: the program has already ended (line 1 ended it)" \
  --display=headless --camera=null --script="$close_then_shot"
[ ! -e "$OUT/never.png" ] || fail "a screenshot after the end was written"
# Through a pipe, where the rest of the script may come after the end.
for ((run = 0; run < RUNS / 4; run++)); do
  "$APP" --display=headless --camera=null --script=- >"$OUT/pipe.out" 2>"$OUT/pipe.err" < <(printf 'key Q\nkey C\n')
  STATUS=$?
  expect_status pipe 1
done

# SIGTERM early in start-up, at moments spread over the first 15 ms: the
# script never ends by itself, so every run must be a signalled one.
early=$(write_script early.script "screenshot $OUT/early.png" "sleep 600000")
IEND="00 00 00 00 49 45 4e 44 ae 42 60 82"
for ((run = 0; run < RUNS; run++)); do
  rm -f "$OUT/early.png"
  "$APP" --display=headless --camera=sim:fps=0 --script="$early" >"$OUT/early.out" 2>"$OUT/early.err" &
  pid=$!
  # The moment is the variable here, not a wait for anything.
  sleep "0.0$((run % 16 / 10))$((run % 16 % 10))"
  kill -TERM $pid
  wait $pid
  STATUS=$?
  expect_status early 143
  if [ -e "$OUT/early.png" ]; then
    [ "$(tail -c 12 "$OUT/early.png" | od -An -tx1 | tr -s ' ' | sed 's/^ //')" = "$IEND" ] ||
      fail "early: run $run left a screenshot without its end"
  fi
done
echo "PASS"
