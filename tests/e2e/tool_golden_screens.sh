# Whole screens compared with expected pictures: the control strip's buttons
# with their labels at their places over the black window, and the simulated
# camera's first frame from row 25 down, as YUV ("shot") and as RGB ("RGB",
# then P). The sim's first read is always its frame 0, so the pictures are
# exact. A mismatch leaves the actual screenshot and a difference image next
# to the test's output.
. "$(dirname "$0")/lib/e2e.bash" "$@"
need compare
GOLDEN="$(dirname "$0")/golden"
ARGS=(--display=headless --screen=640x480 --camera=sim:fps=0)

same_as_golden() {  # NAME
  local actual="$OUT/$1.png" expected="$GOLDEN/$1.png" differing
  differing=$(compare -metric AE "$actual" "$expected" "$OUT/$1.diff.png" 2>&1 >/dev/null)
  [ "$differing" = 0 ] || fail "$1: $differing pixels differ from $expected (actual: $actual, difference: $OUT/$1.diff.png)"
}

screen_after() {  # NAME LINE...
  local name=$1 script
  shift
  script=$(write_script "$name.script" "$@" "screenshot $OUT/$name.png" "close")
  run "$name" "${ARGS[@]}" --script="$script"
  expect_status "$name" 0
  same_as_golden "$name"
}

screen_after strip
screen_after sim_yuv "click 125 12"
screen_after sim_rgb "click 275 12" "key p"
echo "PASS"
