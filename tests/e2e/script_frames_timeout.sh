# Waiting for pictures that never come (nothing captures) is bounded and
# reported with how many came; the run then ends with status 1.
. "$(dirname "$0")/lib/e2e.bash" "$@"

script=$(write_script idle.script "frames 2" "screenshot $OUT/never.png")
run idle --display=headless --camera=null --script="$script"
expect_status idle 1
expect_in idle err "script:1: waited 10.2 s for 2 frames, only 0 came"
[ ! -e "$OUT/never.png" ] || fail "the script went on after the failed wait"
echo "PASS"
