# Hostile input, one case each with its exact status and message: NULs and
# control characters in paths, huge lines, a device or a FIFO as the script
# or as a screenshot, a closed or write-only standard input. Each run ends by
# itself (bounded), never writes another file than the one named, and never
# blocks on a FIFO nobody reads.
. "$(dirname "$0")/lib/e2e.bash" "$@"

# expect_line LABEL TEXT: exactly this line on standard error (the tool's own
# debug lines aside, it is the only message).
expect_line() {
  grep -qxF -- "$2" "$OUT/$1.err" || { cat "$OUT/$1.err" >&2; fail "$1: no line '$2'"; }
  [ "$(grep -c -e '^csi_app: ' -e '^script' "$OUT/$1.err")" -eq 1 ] || {
    cat "$OUT/$1.err" >&2
    fail "$1: more than one message"
  }
}

# A NUL in a screenshot path: once it cut the path short and wrote "$OUT/a".
printf 'screenshot %s/a\0b.png\n' "$OUT" >"$OUT/nul.script"
run nul --display=headless --camera=null --script="$OUT/nul.script"
expect_status nul 1
expect_line nul "script:1: screenshot: a path may not hold control characters, got '$OUT/a\\x00b.png'"
[ ! -e "$OUT/a" ] || fail "nul: the path was cut at its NUL and written"

printf 'screenshot %s/tab\there.png\n' "$OUT" >"$OUT/control.script"
run control --display=headless --camera=null --script="$OUT/control.script"
expect_status control 1
expect_line control "script:1: screenshot: a path may not hold control characters, got '$OUT/tab\\x09here.png'"

# Lines: 4096 bytes is the most; a 40 MB line is refused as soon as it passes that.
{ printf '#'; head -c 4095 /dev/zero | tr '\0' x; printf '\nclose\n'; } >"$OUT/longest.script"
run longest --display=headless --camera=null --script="$OUT/longest.script"
expect_status longest 0
{ printf 'key C\n#'; head -c 40000000 /dev/zero | tr '\0' x; printf '\nclose\n'; } >"$OUT/huge.script"
run huge --display=headless --camera=null --script="$OUT/huge.script"
expect_status huge 1
expect_line huge "script:2: the line is longer than 4096 bytes"

# A device that never ends as the script.
run zero --display=headless --camera=null --script=/dev/zero
expect_status zero 1
expect_line zero "script:1: the line is longer than 4096 bytes"

# Standard input closed, or open only for writing: a launcher error before anything starts.
timeout "$AWAIT_BOUND_S" "$APP" --display=headless --camera=null --script=- <&- >"$OUT/closed.out" 2>"$OUT/closed.err"
STATUS=$?
expect_status closed 2
expect_line closed "csi_app: --script=-: standard input is closed"
timeout "$AWAIT_BOUND_S" "$APP" --display=headless --camera=null --script=- 0>"$OUT/writeonly.txt" >"$OUT/writeonly.out" 2>"$OUT/writeonly.err"
STATUS=$?
expect_status writeonly 2
expect_line writeonly "csi_app: --script=-: standard input is not open for reading"

# Standard input a folder: refused before anything starts, as --script=FOLDER is.
timeout "$AWAIT_BOUND_S" "$APP" --display=headless --camera=null --script=- </ >"$OUT/stdin_dir.out" 2>"$OUT/stdin_dir.err"
STATUS=$?
expect_status stdin_dir 2
expect_line stdin_dir "csi_app: --script=-: cannot read standard input: Is a directory"
run path_dir --display=headless --camera=null --script=/
expect_status path_dir 2

# A standard stream closed: the files the run opens must not take its number
# and get the lines meant for it written into them. Capture in RGB writes a
# debug line for every picture while the screenshots are written; each
# picture stays a whole PNG. A `stats` line that cannot reach a closed
# standard output is the command's failure.
closed_stream_script=$(write_script closed_stream.script "click 275 12" "key C" "frames 3" \
  "screenshot $OUT/closed_a.png" "frames 3" "screenshot $OUT/closed_b.png" "key Q")
for stream in stderr stdout stdin; do
  rm -f "$OUT"/closed_[ab].png
  case $stream in
  stderr) timeout "$AWAIT_BOUND_S" "$APP" --display=headless --camera=sim:fps=0 --stats --script=- \
    <"$closed_stream_script" >"$OUT/closed_$stream.out" 2>&- ;;
  stdout) timeout "$AWAIT_BOUND_S" "$APP" --display=headless --camera=sim:fps=0 --stats --script=- \
    <"$closed_stream_script" >&- 2>"$OUT/closed_$stream.err" ;;
  stdin) timeout "$AWAIT_BOUND_S" "$APP" --display=headless --camera=sim:fps=0 --stats --script="$closed_stream_script" \
    <&- >"$OUT/closed_$stream.out" 2>"$OUT/closed_$stream.err" ;;
  esac
  STATUS=$?
  [ "$STATUS" -eq 0 ] || fail "closed $stream: exit status $STATUS, expected 0"
  for png in "$OUT/closed_a.png" "$OUT/closed_b.png"; do
    expect_size "$png" 640 480
    identify -regard-warnings "$png" >/dev/null 2>&1 || fail "closed $stream: $png is not a whole PNG"
  done
done
timeout "$AWAIT_BOUND_S" "$APP" --display=headless --camera=null --script="$(write_script closed_stats.script stats)" \
  >&- 2>"$OUT/closed_stats.err"
STATUS=$?
expect_status closed_stats 1
expect_line closed_stats "script:1: stats: standard output is closed"

# Standard output a pipe whose reader has gone: the `stats` command fails and
# says so (no silent death by SIGPIPE, 141); the lines on standard error too
# meet a closed pipe, and are dropped without ending the run.
stats_script=$(write_script broken_pipe.script "stats" "stats")
timeout "$AWAIT_BOUND_S" "$APP" --display=headless --camera=null --script="$stats_script" 2>"$OUT/broken_out.err" | true
STATUS=${PIPESTATUS[0]}
expect_status broken_out 1
expect_line broken_out "script:1: stats: cannot write to standard output: Broken pipe"
quit_script=$(write_script broken_err.script "key C" "frames 3" "screenshot $OUT/broken_err.png" "key Q")
timeout "$AWAIT_BOUND_S" "$APP" --display=headless --camera=sim:fps=0 --stats --script="$quit_script" 2>&1 >"$OUT/broken_err.out" | true
STATUS=${PIPESTATUS[0]}
expect_status broken_err 0
expect_size "$OUT/broken_err.png" 640 480

# A screenshot to a FIFO nobody reads, or to a device: refused at once, never opened.
mkfifo "$OUT/shot.fifo"
run fifo_shot --display=headless --camera=null --script="$(write_script fifo_shot.script "screenshot $OUT/shot.fifo")"
expect_status fifo_shot 1
expect_line fifo_shot "script:1: screenshot: cannot write $OUT/shot.fifo: not a regular file"
run device_shot --display=headless --camera=null --script="$(write_script device_shot.script "screenshot /dev/null")"
expect_status device_shot 1
expect_line device_shot "script:1: screenshot: cannot write /dev/null: not a regular file"

# A FIFO as the script: read as it comes, and its writer's end is the script's end.
mkfifo "$OUT/script.fifo"
{ printf 'screenshot %s/fifo.png\n' "$OUT" >"$OUT/script.fifo"; } &
writer=$!
run fifo_script --display=headless --camera=null --script="$OUT/script.fifo"
wait $writer
expect_status fifo_script 0
expect_size "$OUT/fifo.png" 640 480
# Nothing but what was named was written in the folder.
leftover=$(find "$OUT" -name '.*.part' | head -1)
[ -z "$leftover" ] || fail "a part file was left: $leftover"
echo "PASS"
