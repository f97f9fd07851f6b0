# Waiting for pictures that never come (nothing captures) is bounded and
# reported with how many came; the run then ends with status 1.
. "$(dirname "$0")/lib/e2e.bash" "$@"

script=$(write_script idle.script "frames 100000" "screenshot $OUT/never.png")
run idle --display=headless --camera=null --script="$script"
expect_status idle 1
expect_in idle err "script:1: no new picture for 10.0 s: 0 of 100000 frames came"
[ ! -e "$OUT/never.png" ] || fail "the script went on after the failed wait"
echo "PASS"
