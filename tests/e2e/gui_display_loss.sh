# The X server dies under the SDL window, while capturing and while idle: the
# viewer stops its worker, closes the camera, says "display lost" once and
# exits with status 1 within a second, with no crash (and, in the sanitizer
# run, no use after free). The window manager's close box while capturing,
# and SIGTERM (SDL's quit), end it cleanly. Each server is the test's own, so
# that it can be killed.
. "$(dirname "$0")/lib/e2e.bash" "$@"
need Xvfb cc xdotool python3
[ -e /usr/include/X11/Xlib.h ] || skip "the libX11 headers are not installed"
BOUND_MS=$SIGNAL_BOUND_MS
RUNS=${E2E_DISPLAY_LOSS_RUNS:-6}

# A free display number, and an X server on it; $XVFB is its pid.
start_server() {
  start_xvfb "1024x768x24"
  trap 'kill -KILL $XVFB 2>/dev/null' EXIT  # not left behind by a failure
}

build_close_window

# Whether child PID has ended (a zombie not waited for yet counts).
exited() { [ ! -e /proc/$1 ] || grep -q '^[0-9]* (.*) Z' /proc/$1/stat 2>/dev/null; }

# start_viewer LABEL MODE: the viewer on the test's server, its script at the
# moment MODE names when the marker screenshot exists.
start_viewer() {
  local label=$1 mode=$2 script
  if [ "$mode" = capture ]; then
    script=$(write_script "$label.script" "key C" "frames 3" "screenshot $OUT/$label.png" "sleep 600000")
  elif [ "$mode" = capture_done ]; then
    # The script ends while capture goes on; the window stays open.
    script=$(write_script "$label.script" "key C" "frames 3" "screenshot $OUT/$label.png")
  else
    script=$(write_script "$label.script" "screenshot $OUT/$label.png" "sleep 600000")
  fi
  rm -f "$OUT/$label.png"
  DISPLAY=:$DISPLAY_NUMBER SDL_VIDEODRIVER=x11 "$APP" --display=sdl --camera=sim --script="$script" \
    >"$OUT/$label.out" 2>"$OUT/$label.err" &
  VIEWER=$!
  await test -e "$OUT/$label.png" || { kill -KILL $VIEWER; cat "$OUT/$label.err" >&2; fail "$label: the script never ran"; }
}

# finish LABEL STATUS TEXT: the viewer ends within the bound with that status
# and exactly one launcher message, TEXT (or none when TEXT is empty).
finish() {
  local label=$1 wanted=$2 text=$3 start=$4 took
  # Bounded: a viewer that runs on (once, without a window) is a failure, not a hang.
  await exited $VIEWER || { kill -KILL $VIEWER; cat "$OUT/$label.err" >&2; fail "$label: the viewer did not end"; }
  wait $VIEWER
  STATUS=$?
  took=$((($(date +%s%N) - start) / 1000000))
  [ $took -le $BOUND_MS ] || fail "$label: took $took ms"
  expect_status "$label" "$wanted"
  local messages
  messages=$(grep -c -e '^csi_app: ' -e '^script' -e 'AddressSanitizer' -e 'runtime error' "$OUT/$label.err")
  if [ -n "$text" ]; then
    [ "$messages" -eq 1 ] && grep -qxF -- "$text" "$OUT/$label.err" || { cat "$OUT/$label.err" >&2; fail "$label: expected the one message '$text'"; }
  else
    [ "$messages" -eq 0 ] || { cat "$OUT/$label.err" >&2; fail "$label: unexpected messages"; }
  fi
}

for ((run = 0; run < RUNS; run++)); do
  for mode in capture idle; do
    label=lost_${mode}_$run
    start_server
    start_viewer "$label" $mode
    start=$(date +%s%N)
    kill -KILL $XVFB
    wait $XVFB 2>/dev/null
    finish "$label" 1 "csi_app: display lost" "$start"
    rm -f /tmp/.X11-unix/X$DISPLAY_NUMBER /tmp/.X$DISPLAY_NUMBER-lock
  done
done

# The close box while capturing: the ordinary end, status 0.
start_server
start_viewer close_box capture_done
WID=$(DISPLAY=:$DISPLAY_NUMBER timeout "$AWAIT_BOUND_S" xdotool search --sync --name '^CSI_APP($| - )' 2>/dev/null | head -1)
[ -n "$WID" ] || { kill -KILL $VIEWER $XVFB; fail "close_box: no window titled CSI_APP"; }
start=$(date +%s%N)
DISPLAY=:$DISPLAY_NUMBER "$OUT/close_window" "$WID" || fail "close_box: the close request was not sent"
finish close_box 0 "" "$start"
# SDL's quit while capturing comes from SIGTERM here: a signalled run.
start_viewer sdl_quit capture
start=$(date +%s%N)
kill -TERM $VIEWER
finish sdl_quit 143 "csi_app: stopped by SIGTERM" "$start"

# Another program destroys the window (a real DestroyWindow, as xdotool's
# windowclose sends it): nothing can be shown any more, which is the same
# loss as a dead server, never a viewer running on without a window or
# Xlib's own handler ending it.
for ((run = 0; run < 3; run++)); do
  for mode in capture idle; do
    label=destroyed_${mode}_$run
    start_viewer "$label" $mode
    WID=$(DISPLAY=:$DISPLAY_NUMBER timeout "$AWAIT_BOUND_S" xdotool search --sync --pid $VIEWER --name '^CSI_APP' 2>/dev/null | head -1)
    [ -n "$WID" ] || { kill -KILL $VIEWER; fail "$label: no window titled CSI_APP"; }
    start=$(date +%s%N)
    DISPLAY=:$DISPLAY_NUMBER xdotool windowclose "$WID" || fail "$label: the window was not destroyed"
    finish "$label" 1 "csi_app: display lost" "$start"
    expect_not_in "$label" err "X Error"
  done
done

# The program ended (close box, Q) while the script's last command still
# ran: that command did not finish, so the run is no success.
# Whether PID's thread that writes the script's lines to standard output
# (the script's own, or the output relay's) waits in poll for the pipe to
# take more: other threads poll too (SDL's on its X connection), so it is
# told by its name.
output_thread_waits() {  # PID
  local task
  for task in /proc/$1/task/*; do
    [[ "$(cat "$task/comm" 2>/dev/null)" =~ ^csi-(script|output)$ ]] &&
      grep -qsE "do_sys_poll|poll_schedule_timeout|pipe_write" "$task/wchan" && return 0
  done
  return 1
}

# Rows: LABEL HOW LAST-COMMAND MESSAGE (an extended regular expression).
rows=(
  "sleep_close close|sleep 600000|^script:4: the program ended after [0-9]+ of 600000 ms of the sleep$"
  "sleep_key_q key_q|sleep 600000|^script:4: the program ended after [0-9]+ of 600000 ms of the sleep$"
  "frames_close close|frames 100000|^script:4: the program ended after [0-9]+ of 100000 frames$"
  "stats_close close|stats|^script:[0-9]+: stats: standard output did not take the line before the program ended$"
)
for row in "${rows[@]}"; do
  IFS='|' read -r head last message <<<"$row"
  label=${head% *}
  how=${head#* }
  rm -f "$OUT/$label.png" "$OUT/$label.fifo"
  commands=("key C" "frames 3" "screenshot $OUT/$label.png" "$last")
  out="$OUT/$label.out"
  if [ "$last" = stats ]; then
    # Standard output a pipe that is never read: the stats lines fill it.
    mkfifo "$OUT/$label.fifo"
    exec 4<>"$OUT/$label.fifo"
    out="$OUT/$label.fifo"
    for ((line = 0; line < 2000; line++)); do commands+=(stats); done
  fi
  script=$(write_script "$label.script" "${commands[@]}")
  DISPLAY=:$DISPLAY_NUMBER SDL_VIDEODRIVER=x11 "$APP" --display=sdl --camera=sim --script="$script" \
    >"$out" 2>"$OUT/$label.err" &
  VIEWER=$!
  await test -e "$OUT/$label.png" || { kill -KILL $VIEWER; cat "$OUT/$label.err" >&2; fail "$label: the script never ran"; }
  WID=$(DISPLAY=:$DISPLAY_NUMBER timeout "$AWAIT_BOUND_S" xdotool search --sync --pid $VIEWER --name '^CSI_APP' 2>/dev/null | head -1)
  [ -n "$WID" ] || { kill -KILL $VIEWER; fail "$label: no window titled CSI_APP"; }
  if [ "$last" = stats ]; then
    await output_thread_waits $VIEWER ||
      {
        for task in /proc/$VIEWER/task/*; do echo "$(cat "$task/comm") $(cat "$task/wchan")" >&2; done
        kill -KILL $VIEWER
        fail "$label: the stats lines never filled the pipe"
      }
  fi
  start=$(date +%s%N)
  if [ "$how" = close ]; then
    DISPLAY=:$DISPLAY_NUMBER "$OUT/close_window" "$WID" || fail "$label: the close request was not sent"
  else
    # The press alone ends the viewer, whose window may be gone by the
    # release; whether Q arrived is told by the viewer's end below.
    DISPLAY=:$DISPLAY_NUMBER xdotool key --window "$WID" q 2>/dev/null
  fi
  wait $VIEWER
  STATUS=$?
  took=$((($(date +%s%N) - start) / 1000000))
  [ "$last" != stats ] || exec 4<&-
  [ $took -le $BOUND_MS ] || fail "$label: took $took ms"
  expect_status "$label" 1
  messages=$(grep -c -e '^csi_app: ' -e '^script' "$OUT/$label.err")
  [ "$messages" -eq 1 ] && grep -qE -- "$message" "$OUT/$label.err" ||
    { cat "$OUT/$label.err" >&2; fail "$label: expected the one message /$message/"; }
done

# The server lost while SDL starts: each connection to the server goes
# through a proxy that cuts it once the server has sent its setup and CUT
# bytes more (SDL's start-up, the window's creation, its first requests).
# Xlib's own handler would end the process saying "X connection ... broken".
proxy=$(dirname "$0")/lib/x_cut_proxy.py
for cut in 0 200 1000 4000 10000; do
  label=startup_cut_$cut
  # Far above the numbers Xvfb gives itself (from 0 up), so another test's
  # server starting meanwhile never takes the proxy's number.
  PROXY_NUMBER=$((5000 + RANDOM % 20000))
  while [ -e /tmp/.X11-unix/X$PROXY_NUMBER ] || [ -e /tmp/.X$PROXY_NUMBER-lock ]; do
    PROXY_NUMBER=$((PROXY_NUMBER + 1))
  done
  python3 "$proxy" /tmp/.X11-unix/X$PROXY_NUMBER /tmp/.X11-unix/X$DISPLAY_NUMBER $cut >"$OUT/$label.proxy" &
  PROXY=$!
  await grep -q ready "$OUT/$label.proxy" || { kill $PROXY; fail "$label: the proxy did not start"; }
  DISPLAY=:$PROXY_NUMBER SDL_VIDEODRIVER=x11 "$APP" --display=sdl --camera=sim \
    --script="$(write_script "$label.script" "key C" "frames 3" "close")" >"$OUT/$label.out" 2>"$OUT/$label.err" &
  VIEWER=$!
  # Bounded from the start, which takes longer than an end (the sanitizer run).
  BOUND_MS=5000 finish "$label" 1 "csi_app: display lost" "$(date +%s%N)"
  kill $PROXY
  wait $PROXY 2>/dev/null
  rm -f /tmp/.X11-unix/X$PROXY_NUMBER
done

# A signal while the window is being made, on a server that has stopped
# answering: Xlib waits for its reply and cannot be interrupted, so the
# orderly stop cannot run; the bound of the orderly stop ends the run,
# with the signalled status, within a second all the same.
for signal in INT TERM HUP; do
  label=window_creation_$signal
  # Far above the numbers Xvfb gives itself (from 0 up), so another test's
  # server starting meanwhile never takes the proxy's number.
  PROXY_NUMBER=$((5000 + RANDOM % 20000))
  while [ -e /tmp/.X11-unix/X$PROXY_NUMBER ] || [ -e /tmp/.X$PROXY_NUMBER-lock ]; do
    PROXY_NUMBER=$((PROXY_NUMBER + 1))
  done
  python3 "$proxy" /tmp/.X11-unix/X$PROXY_NUMBER /tmp/.X11-unix/X$DISPLAY_NUMBER 4000 stall >"$OUT/$label.proxy" &
  PROXY=$!
  await grep -q ready "$OUT/$label.proxy" || { kill $PROXY; fail "$label: the proxy did not start"; }
  DISPLAY=:$PROXY_NUMBER SDL_VIDEODRIVER=x11 "$APP" --display=sdl --camera=sim \
    --script="$(write_script "$label.script" "close")" >"$OUT/$label.out" 2>"$OUT/$label.err" &
  VIEWER=$!
  await grep -q stalled "$OUT/$label.proxy" || { kill -KILL $VIEWER $PROXY; fail "$label: the server never stalled"; }
  start=$(date +%s%N)
  kill -$signal $VIEWER
  await exited $VIEWER || { kill -KILL $VIEWER $PROXY; fail "$label: the viewer did not end"; }
  wait $VIEWER
  STATUS=$?
  took=$((($(date +%s%N) - start) / 1000000))
  kill $PROXY
  wait $PROXY 2>/dev/null
  rm -f /tmp/.X11-unix/X$PROXY_NUMBER
  [ $took -le $BOUND_MS ] || fail "$label: took $took ms"
  expect_status "$label" $((128 + $(kill -l $signal)))
  grep -qxE "csi_app: (stopped by SIG$signal|the orderly stop took too long, stopping at once)" "$OUT/$label.err" ||
    { cat "$OUT/$label.err" >&2; fail "$label: no line saying why it stopped"; }
done

kill $XVFB
wait $XVFB 2>/dev/null
echo "PASS"
