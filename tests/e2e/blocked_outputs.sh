# Outputs that take nothing never hold the program: standard error (with the
# figures lines of --stats) or the debug file being a full pipe whose reader
# never reads, a pipe whose reader has gone, or /dev/full, crossed with every
# way a run ends (SIGTERM, SIGINT, SIGHUP, a second signal, `key Q`). Each run
# ends within a second of its signal, or by itself, with its usual status;
# what could not be written is counted and said where standard error takes it.
. "$(dirname "$0")/lib/e2e.bash" "$@"
need perl

BOUND_MS=$SIGNAL_BOUND_MS
# Debug lines the keys of a run print, so that an output that takes nothing
# is written to while it is full.
KEYS=200

status_of_signal() { echo $((128 + $(kill -l "$1"))); }
ended() { ! kill -0 "$1" 2>/dev/null; }
# Paths as /proc shows them.
OUT=$(readlink -f "$OUT")
# fills FIFO (opened for reading by the caller) until it takes nothing more.
fill() {
  perl -MFcntl -e 'sysopen(my $f, $ARGV[0], O_WRONLY | O_NONBLOCK) or die "$ARGV[0]: $!";
                   my $b = "x" x 4096; while (defined syswrite($f, $b)) {}' "$1"
}
# Whether PID has FILE open as its fd FD (any fd when FD is "any").
has_open() {
  local want=$3 fd
  for fd in /proc/"$1"/fd/*; do
    [ "$2" = any ] || [ "$fd" = "/proc/$1/fd/$2" ] || continue
    [ "$(readlink "$fd" 2>/dev/null)" = "$want" ] && return 0
  done
  return 1
}

# start_run LABEL OUTPUT ENDING: the app in the background as $PID, its
# output set up as OUTPUT says; $ERR_FILE is where its standard error can be
# read afterwards ("" when it is the blocked output itself). The script comes
# through a FIFO (fd 5) once the output is as the row wants it, so that the
# keys' debug lines meet an output that already takes nothing.
start_run() {
  local label=$1 output=$2 ending=$3 fifo="$OUT/$1.fifo" script="$OUT/$1.script"
  local lines=("key C" "frames 3")
  for ((key = 0; key < KEYS; key++)); do lines+=("key 0x41"); done
  lines+=("screenshot $OUT/$label.png")
  [ "$ending" = keyq ] && lines+=("key Q")
  rm -f "$script" && mkfifo "$script"
  local args=(--display=headless --camera=sim:fps=0 --stats --script="$script")
  ERR_FILE="$OUT/$label.err"
  case $output in
    stderr_full | stderr_gone | debug_full | debug_gone)
      rm -f "$fifo" && mkfifo "$fifo"
      exec 4<>"$fifo" # a reader that never reads
      [ "${output#*_}" = full ] && fill "$fifo"
      ;;
  esac
  case $output in
    stderr_full | stderr_gone)
      ERR_FILE=
      "$APP" "${args[@]}" >"$OUT/$label.out" 2>"$fifo" 4<&- &
      ;;
    stderr_devfull)
      ERR_FILE=
      "$APP" "${args[@]}" >"$OUT/$label.out" 2>/dev/full 4<&- &
      ;;
    debug_full | debug_gone)
      "$APP" "${args[@]}" --debug="$fifo" >"$OUT/$label.out" 2>"$ERR_FILE" 4<&- &
      ;;
    debug_devfull)
      "$APP" "${args[@]}" --debug=/dev/full >"$OUT/$label.out" 2>"$ERR_FILE" 4<&- &
      ;;
  esac
  PID=$!
  exec 5>"$script" # returns once the app has its script open
  case $output in
    *_full | *_gone) await has_open $PID any "$fifo" || fail "$label: the output never opened" ;;
  esac
  # The run has the FIFO open for writing: the only reader leaves.
  [ "${output#*_}" = gone ] && exec 4<&-
  printf '%s\n' "${lines[@]}" >&5
  # Without more lines the script ends there; the signal rows keep it open.
  [ "$ending" = keyq ] && exec 5>&-
  return 0
}

finish_run() { # LABEL OUTPUT ENDING
  local label=$1 output=$2 ending=$3 start end wanted
  if [ "$ending" = keyq ]; then
    start=$(date +%s%N)
    await ended $PID || {
      kill -KILL $PID
      fail "$label: key Q did not end the run"
    }
    wanted=0
  else
    await test -e "$OUT/$label.png" || {
      kill -KILL $PID
      fail "$label: the script never got past the blocked output"
    }
    start=$(date +%s%N)
    if [ "$ending" = second ]; then
      kill -TERM $PID
      kill -INT $PID 2>/dev/null
      wanted="143 130"
    else
      kill -"$ending" $PID
      wanted=$(status_of_signal "$ending")
    fi
  fi
  local bounded=1
  await ended $PID || bounded=0
  [ $bounded -eq 1 ] || kill -KILL $PID
  wait $PID
  STATUS=$?
  end=$(date +%s%N)
  exec 4<&- 5>&-
  [ $bounded -eq 1 ] || fail "$label: still running 10 s after the end was asked"
  local took=$(((end - start) / 1000000))
  [ "$ending" = keyq ] || [ $took -le $BOUND_MS ] || fail "$label: took $took ms after SIG$ending"
  [[ " $wanted " == *" $STATUS "* ]] || {
    [ -n "$ERR_FILE" ] && cat "$ERR_FILE" >&2
    fail "$label: exit status $STATUS, expected $wanted"
  }
  [ -e "$OUT/$label.png" ] || fail "$label: the script never ran"
  if [ -n "$ERR_FILE" ]; then
    case $ending in
      TERM | INT | HUP) expect_in "$label" err "csi_app: stopped by SIG$ending" ;;
    esac
    # An output that takes nothing at all loses every line, and the orderly
    # end says so (the immediate stop of a second signal says no more).
    if [ "$ending" != second ] && { [ "${output#*_}" = devfull ] || [ "${output#*_}" = gone ]; }; then
      expect_in "$label" err "debug lines could not be written and were dropped"
    fi
  fi
}

set -m
rows=0
for output in stderr_full stderr_gone stderr_devfull debug_full debug_gone debug_devfull; do
  for ending in TERM INT HUP second keyq; do
    label=${output}_$ending
    start_run "$label" "$output" "$ending"
    finish_run "$label" "$output" "$ending"
    rows=$((rows + 1))
  done
done
echo "PASS ($rows rows)"
