# Without a camera device the tool shows its error box (one line on standard
# error, headless) and ends with -4, seen as 252; the script stops silently.
. "$(dirname "$0")/lib/e2e.bash" "$@"

script=$(write_script nocamera.script "screenshot $OUT/never.png" "close")
run nocamera --display=headless --camera=none --script="$script"
expect_status nocamera 252
expect_in nocamera err "ERROR: Could not load camera driver"
expect_not_in nocamera err "script:"
[ ! -e "$OUT/never.png" ] || fail "the script ran although the tool never made its window"

# The same without a script.
run plain --display=headless --camera=none
expect_status plain 252
expect_in plain err "ERROR: Could not load camera driver"
echo "PASS"
