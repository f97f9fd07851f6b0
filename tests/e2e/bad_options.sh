# Options: --help, and every kind of bad option or launcher error, each one
# line naming the option or file and why, with exit status 2.
. "$(dirname "$0")/lib/e2e.bash" "$@"

run help --help
expect_status help 0
expect_in help out "usage: csi_app"
expect_in help out "--camera=KIND"
[ ! -s "$OUT/help.err" ] || fail "--help wrote to standard error"

: >"$OUT/empty.raw"
# Each row: label | arguments (split on spaces) | text the error must hold |
# "usage" when the line pointing at --help must follow (bad options only,
# not files that cannot be read).
while IFS='|' read -r label arguments wanted usage; do
  [ -n "$label" ] || continue
  # shellcheck disable=SC2086
  run "$label" $arguments
  expect_status "$label" 2
  expect_in "$label" err "$wanted"
  if [ "$usage" = usage ]; then
    expect_in "$label" err "try 'csi_app --help'"
  else
    expect_not_in "$label" err "try 'csi_app --help'"
  fi
done <<ROWS
unknown|--colour=red|csi_app: unknown option --colour|usage
positional|headless|csi_app: unexpected argument 'headless'|usage
display|--display=x11|csi_app: --display=x11: expected sdl or headless|usage
screen_zero|--screen=0x480|--screen=0x480: expected WxH with each side 64..4096, got 0|usage
screen_huge|--screen=100000x480|got 100000|usage
screen_word|--screen=big|--screen=big: expected WxH|usage
screen_empty|--screen|--screen needs a value|usage
camera|--camera=webcam|--camera=webcam: expected sim[:fps=N][:drop=N][:lose=N][:freeze=N][:black=N][:startup=MS], null, raw:PATH[:WxH[:fps=N][:range=limited|usage
fps|--camera=sim:fps=5000|fps must be a whole number 0..1000, got '5000'|usage
drop|--camera=sim:drop=-1|drop must be a whole number 0..1000000, got '-1'|usage
sim_setting|--camera=sim:zoom=2|unknown sim setting 'zoom=2'|usage
help_value|--help=1|--help takes no value|usage
raw_missing|--display=headless --camera=raw:$OUT/missing.raw|$OUT/missing.raw|
raw_empty|--display=headless --camera=raw:$OUT/empty.raw|$OUT/empty.raw|
raw_folder|--display=headless --camera=raw:$OUT|$OUT|
script_missing|--display=headless --script=$OUT/missing.script|--script=$OUT/missing.script: cannot open: No such file or directory|
script_folder|--display=headless --script=$OUT|--script=$OUT: cannot read: Is a directory|
record_no_hash|--display=headless --record=$OUT/frame.yuv|--record=$OUT/frame.yuv: the file name has no # to number the frames|usage
record_hash_in_folder|--display=headless --record=$OUT#/frame.yuv|no # to number the frames|usage
record_no_folder|--display=headless --record=$OUT/missing/frame-#.yuv|--record=$OUT/missing/frame-#.yuv: the folder '$OUT/missing' does not exist|
record_file_as_folder|--display=headless --record=$OUT/empty.raw/frame-#.yuv|'$OUT/empty.raw' is not a folder|
stats_value|--stats=yes|--stats takes no value|usage
debug_folder|--display=headless --debug=$OUT|--debug=$OUT: cannot open: Is a directory|
zoom|--zoom=0|--zoom=0: expected a whole number 1..8|usage
ROWS

# The raw errors say why, not only which file.
expect_in raw_missing err "No such file or directory"
expect_in raw_empty err "empty"
expect_in raw_folder err "Is a directory"
echo "PASS"
