# Bad launcher input, one row each: raw files that cannot be replayed, bad
# screen sizes, unknown options and values, and script lines that are wrong
# or cannot be carried out. Every run must end by itself (bounded), without
# a crash or a sanitizer report, with a non-zero status and exactly one
# message naming what was wrong, and leave no process of its session behind.
. "$(dirname "$0")/lib/e2e.bash" "$@"
need setsid pgrep

USAGE_HINT="try 'csi_app --help'"
EMPTY_RAW="$OUT/empty.raw"
LOCKED_RAW="$OUT/locked.raw"
LOCKED_DIR="$OUT/locked"
PLAIN_FILE="$OUT/plain.txt"
: >"$EMPTY_RAW"
head -c 4096 /dev/zero >"$LOCKED_RAW"
chmod 000 "$LOCKED_RAW"
mkdir -p "$LOCKED_DIR"
chmod 555 "$LOCKED_DIR"
echo "not a folder" >"$PLAIN_FILE"
AS_ROOT=false
[ "$(id -u)" -eq 0 ] && AS_ROOT=true

# run_alone LABEL STDIN [ARG]... : like run, but in a session of its own,
# so that anything the run left behind can be found afterwards.
run_alone() {
  local label=$1 input=$2
  shift 2
  setsid timeout --kill-after=5 "$RUN_BOUND_S" "$APP" "$@" \
    <"$input" >"$OUT/$label.out" 2>"$OUT/$label.err" &
  local session=$!
  wait "$session"
  STATUS=$?
  if pgrep -s "$session" >/dev/null; then
    pgrep -a -s "$session" >&2
    fail "$label: processes of the run are still there after it ended"
  fi
  [ "$STATUS" -ne 124 ] && [ "$STATUS" -ne 137 ] || fail "$label: csi_app did not end within ${RUN_BOUND_S} s"
}

# expect_one_message LABEL STATUS TEXT USAGE: the run ended with that status
# and wrote exactly one line to standard error (besides the pointer to
# --help, which follows a bad option and only then), holding TEXT.
expect_one_message() {
  local label=$1 wanted_status=$2 text=$3 usage=$4 err="$OUT/$1.err"
  [ "$STATUS" -lt 128 ] || { cat "$err" >&2; fail "$label: ended by signal $((STATUS - 128))"; }
  expect_status "$label" "$wanted_status"
  if [ "$usage" = usage ]; then
    [ "$(tail -n 1 "$err")" = "$USAGE_HINT" ] || { cat "$err" >&2; fail "$label: the last line is not \"$USAGE_HINT\""; }
  else
    expect_not_in "$label" err "$USAGE_HINT"
  fi
  local messages
  messages=$(grep -vxF -- "$USAGE_HINT" "$err" | wc -l)
  [ "$messages" -eq 1 ] || { cat "$err" >&2; fail "$label: $messages messages on standard error, expected one"; }
  expect_in "$label" err "$text"
  [ ! -s "$OUT/$label.out" ] || { cat "$OUT/$label.out" >&2; fail "$label: wrote to standard output"; }
}

# Each row: label | arguments, split on spaces (always after --display=headless)
# | script lines, separated by ~, fed through --script=FILE ("stdin": through
# --script=- instead) | exit status | text the one message must hold | "usage"
# when the line pointing at --help must follow | "no-root" when root would
# not be refused (root reads and writes any file).
rows=0
while IFS='|' read -r label arguments lines status text usage rootless; do
  [ -n "$label" ] && [ "${label:0:1}" != "#" ] || continue
  if [ "$rootless" = no-root ] && $AS_ROOT; then
    echo "SKIP row $label: running as root, which may read and write any file"
    continue
  fi
  input=/dev/null
  script=()
  if [ -n "$lines" ]; then
    printf '%s\n' "${lines//\~/$'\n'}" >"$OUT/$label.script"
    if [ "${arguments#*--script=-}" != "$arguments" ]; then
      input="$OUT/$label.script"
    else
      script=("--script=$OUT/$label.script")
    fi
  fi
  # shellcheck disable=SC2086
  run_alone "$label" "$input" --display=headless $arguments "${script[@]}"
  expect_one_message "$label" "$status" "$text" "$usage"
  rows=$((rows + 1))
done <<ROWS
# A raw file that cannot be replayed: a launcher error naming the file and why.
raw_missing|--camera=raw:$OUT/missing.raw||2|raw camera: cannot read '$OUT/missing.raw': No such file or directory||
raw_empty|--camera=raw:$EMPTY_RAW||2|raw camera: cannot read '$EMPTY_RAW': the file is empty||
raw_folder|--camera=raw:$OUT||2|raw camera: cannot read '$OUT': Is a directory||
raw_unreadable|--camera=raw:$LOCKED_RAW||2|raw camera: cannot read '$LOCKED_RAW': Permission denied||no-root
raw_no_path|--camera=raw:||2|--camera=raw:: raw needs a file|usage|
# Screen sizes: each side 64..4096, whole numbers only.
screen_zero|--screen=0x0||2|--screen=0x0: expected WxH with each side 64..4096, got 0|usage|
screen_negative|--screen=-640x480||2|--screen=-640x480: expected WxH with each side 64..4096, got -640|usage|
screen_small|--screen=63x480||2|--screen=63x480: expected WxH with each side 64..4096, got 63|usage|
screen_words|--screen=wide||2|--screen=wide: expected WxH|usage|
screen_half|--screen=640x||2|--screen=640x: expected WxH|usage|
screen_fraction|--screen=640.5x480||2|--screen=640.5x480: expected WxH|usage|
screen_absurd|--screen=99999999999999999999x480||2|--screen=99999999999999999999x480: expected WxH|usage|
screen_huge|--screen=640x100000||2|--screen=640x100000: expected WxH with each side 64..4096, got 100000|usage|
screen_missing|--screen||2|--screen needs a value|usage|
# Unknown options and values.
option_unknown|--colour=red||2|unknown option --colour|usage|
option_short|-v||2|unexpected argument '-v'|usage|
option_stray|headless||2|unexpected argument 'headless'|usage|
display_value|--display=x11||2|--display=x11: expected sdl or headless|usage|
camera_value|--camera=webcam||2|--camera=webcam: expected sim[:fps=N][:drop=N][:lose=N][:freeze=N][:black=N][:startup=MS], null, raw:PATH[:WxH[:fps=N][:range=limited|usage|
camera_fps_word|--camera=sim:fps=fast||2|fps must be a whole number 0..1000, got 'fast'|usage|
camera_fps_high|--camera=sim:fps=1001||2|fps must be a whole number 0..1000, got '1001'|usage|
camera_drop_negative|--camera=sim:drop=-1||2|drop must be a whole number 0..1000000, got '-1'|usage|
camera_setting|--camera=sim:zoom=2||2|unknown sim setting 'zoom=2'|usage|
camera_twice|--camera=sim:fps=10:fps=20||2|sim setting fps given twice|usage|
script_empty_path|--script=||2|--script=: expected a file|usage|
script_missing|--script=$OUT/missing.script||2|--script=$OUT/missing.script: cannot open: No such file or directory||
script_folder|--script=$OUT||2|--script=$OUT: cannot read: Is a directory||
# Script lines: script:LINE: and what is wrong; blank and comment lines count.
line_unknown|--camera=null|# first a comment~~jump 3|1|script:3: unknown command 'jump'||
line_unknown_stdin|--camera=null --script=-|sleep 0~jump 3|1|script:2: unknown command 'jump'||
line_click_missing|--camera=null|click 10|1|script:1: click: missing argument (usage: click X Y)||
line_key_missing|--camera=null|key|1|script:1: key: missing argument (usage: key K)||
line_close_extra|--camera=null|close now|1|script:1: close: too many arguments (usage: close)||
line_frames_extra|--camera=null|frames 1 2|1|script:1: frames: too many arguments (usage: frames N)||
line_screenshot_missing|--camera=null|screenshot|1|script:1: screenshot: missing argument||
line_frames_zero|--camera=null|frames 0|1|script:1: frames: N must be 1..100000, got '0'||
line_frames_high|--camera=null|frames 100001|1|script:1: frames: N must be 1..100000, got '100001'||
line_sleep_negative|--camera=null|sleep -1|1|script:1: sleep: MS must be 0..600000, got '-1'||
line_sleep_high|--camera=null|sleep 600001|1|script:1: sleep: MS must be 0..600000, got '600001'||
line_key_high|--camera=null|key 0x100|1|script:1: key: expected a letter, a digit, / [ ] or a code 1..254 such as 0xBF, got '0x100'||
line_key_word|--camera=null|key F1|1|script:1: key: expected a letter, a digit, / [ ] or a code 1..254 such as 0xBF, got 'F1'||
line_click_outside|--camera=null --screen=320x240|click 320 10|1|script:1: click: X must be 0..319, got '320'||
line_click_negative|--camera=null|click 10 -1|1|script:1: click: Y must be 0..479, got '-1'||
line_click_word|--camera=null|click ten 10|1|script:1: click: X must be 0..639, got 'ten'||
# Commands that are well formed but cannot be carried out.
shot_no_folder|--camera=null|sleep 0~screenshot $OUT/missing/shot.png|1|script:2: screenshot: cannot write $OUT/missing/shot.png: No such file or directory||
shot_into_file|--camera=null|screenshot $PLAIN_FILE/shot.png|1|script:1: screenshot: cannot write $PLAIN_FILE/shot.png: Not a directory||
shot_is_folder|--camera=null|screenshot $OUT|1|script:1: screenshot: cannot write $OUT: Is a directory||
shot_read_only|--camera=null|screenshot $LOCKED_DIR/shot.png|1|script:1: screenshot: cannot write $LOCKED_DIR/shot.png: Permission denied||no-root
frames_never_come|--camera=null|frames 1|1|script:1: frames 1: 0 of 1 frames delivered in 10 s (0 empty reads)||
ROWS

chmod 700 "$LOCKED_DIR"
chmod 600 "$LOCKED_RAW"
[ "$rows" -gt 0 ] || fail "no row ran"
[ ! -e "$OUT/missing/shot.png" ] && [ ! -e "$LOCKED_DIR/shot.png" ] || fail "a refused screenshot was written"
echo "PASS ($rows rows)"
