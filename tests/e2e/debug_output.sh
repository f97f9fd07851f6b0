# --debug=PATH never costs the run a file: a debug path that is a file the
# run reads (the script, the raw camera's file, by any spelling) is refused
# and the file kept; a launcher error leaves an old debug file as it was; a
# FIFO waits for its reader, and a signal ends that wait like any other.
. "$(dirname "$0")/lib/e2e.bash" "$@"

# The script would leave a screenshot, so a run of it shows.
script=$(write_script run.script "screenshot $OUT/ran.png" "close")
head -c $((640 * 480 * 2)) /dev/urandom >"$OUT/frames.raw"
mkdir -p "$OUT/sub"
ln -sf "$OUT/frames.raw" "$OUT/sub/frames-link.raw"
ln -sf "$script" "$OUT/sub/script-link"
cp "$script" "$OUT/script.keep"
cp "$OUT/frames.raw" "$OUT/frames.keep"

# Each row: label | arguments (split on spaces) | file that must stay as it
# was | its copy | the option the error names besides --debug.
while IFS='|' read -r label arguments kept copy other; do
  [ -n "$label" ] || continue
  rm -f "$OUT/ran.png"
  # shellcheck disable=SC2086
  run "$label" $arguments <"$script"
  expect_status "$label" 2
  expect_in "$label" err "is the same file as $other"
  expect_in "$label" err "csi_app: --debug="
  cmp -s "$kept" "$copy" || fail "$label: $kept was changed"
  [ ! -e "$OUT/ran.png" ] || fail "$label: the script ran although the run was refused"
done <<ROWS
script|--display=headless --camera=null --script=$script --debug=$script|$script|$OUT/script.keep|--script=$script
script_link|--display=headless --camera=null --script=$script --debug=$OUT/sub/script-link|$script|$OUT/script.keep|--script=$script
script_stdin|--display=headless --camera=null --script=- --debug=$script|$script|$OUT/script.keep|--script=-
raw|--display=headless --camera=raw:$OUT/frames.raw --script=$script --debug=$OUT/frames.raw|$OUT/frames.raw|$OUT/frames.keep|--camera=raw:$OUT/frames.raw
raw_spelling|--display=headless --camera=raw:$OUT/frames.raw --script=$script --debug=$OUT/sub/../frames.raw|$OUT/frames.raw|$OUT/frames.keep|--camera=raw:$OUT/frames.raw
raw_link|--display=headless --camera=raw:$OUT/frames.raw:640x480 --script=$script --debug=$OUT/sub/frames-link.raw|$OUT/frames.raw|$OUT/frames.keep|--camera=raw:$OUT/frames.raw
ROWS

# A debug path the recorder would write (a frame at the pattern's width, or
# its part file) is refused too, before anything is written.
mkdir -p "$OUT/rec"
echo "an old frame" >"$OUT/rec/f-000002.yuv"
cp "$OUT/rec/f-000002.yuv" "$OUT/frame.keep"
while IFS='|' read -r label pattern debug; do
  [ -n "$label" ] || continue
  rm -f "$OUT/ran.png"
  run "$label" --display=headless --camera=null --script="$script" --record="$OUT/rec/$pattern" \
    --debug="$OUT/rec/$debug"
  expect_status "$label" 2
  expect_in "$label" err "csi_app: --debug=$OUT/rec/$debug: is one of the files --record=$OUT/rec/$pattern writes"
  cmp -s "$OUT/rec/f-000002.yuv" "$OUT/frame.keep" || fail "$label: the old frame was changed"
  [ ! -e "$OUT/ran.png" ] || fail "$label: the script ran although the run was refused"
  [ ! -e "$OUT/rec/$debug" ] || [ "$debug" = f-000002.yuv ] || fail "$label: $debug was made"
done <<ROWS
record_frame|f-#.yuv|f-000002.yuv
record_frame_to_come|f-#.yuv|f-000007.yuv
record_part|f-#.yuv|f-000002.yuv.part
record_width|f-##.yuv|f-02.yuv
ROWS

# Any launcher error leaves an old debug file as it was.
echo "the last run's lines" >"$OUT/old.log"
cp "$OUT/old.log" "$OUT/old.keep"
while IFS='|' read -r label arguments; do
  [ -n "$label" ] || continue
  # shellcheck disable=SC2086
  SDL_VIDEODRIVER=none-such run "$label" $arguments --debug="$OUT/old.log"
  expect_status "$label" 2
  cmp -s "$OUT/old.log" "$OUT/old.keep" || fail "$label: the launcher error changed the old debug file"
done <<ROWS
error_raw|--display=headless --camera=raw:$OUT/missing.raw
error_script|--display=headless --script=$OUT/missing.script
error_record|--display=headless --record=$OUT/missing/frame-#.yuv
error_display|--display=sdl
ROWS

# A FIFO with a reader gets the lines.
rm -f "$OUT/lines.fifo" && mkfifo "$OUT/lines.fifo"
cat "$OUT/lines.fifo" >"$OUT/fifo_lines.txt" &
reader=$!
keys=$(write_script keys.script "key S" "close")
run fifo_reader --display=headless --camera=null --script="$keys" --debug="$OUT/lines.fifo"
expect_status fifo_reader 0
wait $reader
grep -qF "Pressed key 0x53" "$OUT/fifo_lines.txt" || fail "fifo_reader: the reader did not get the key's line"

# A FIFO nobody reads: the wait says so, and SIGTERM ends it within a second
# with the status and the line of a signalled run.
rm -f "$OUT/nobody.fifo" && mkfifo "$OUT/nobody.fifo"
"$APP" --display=headless --camera=null --debug="$OUT/nobody.fifo" >"$OUT/fifo_none.out" 2>"$OUT/fifo_none.err" &
pid=$!
await grep -qF "waiting for a reader" "$OUT/fifo_none.err" || { kill -KILL $pid; fail "fifo_none: no line about the wait"; }
start=$(date +%s%N)
kill -TERM $pid
wait $pid
STATUS=$?
took=$((($(date +%s%N) - start) / 1000000))
[ $took -le 1000 ] || fail "fifo_none: took $took ms after SIGTERM"
expect_status fifo_none 143
expect_in fifo_none err "csi_app: stopped by SIGTERM"
expect_not_in fifo_none err "stopping at once"
echo "PASS"
