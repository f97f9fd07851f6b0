# A short run of csi_app under valgrind memcheck: headless, the unpaced sim
# camera, a few hundred frames through every size, both formats, the worker
# and single captures, then the window closed. Any invalid access, or memory
# definitely or indirectly lost, fails it.
. "$(dirname "$0")/../e2e/lib/e2e.bash" "$@"
need valgrind

# Valgrind runs the program some thirty times slower.
RUN_BOUND_S=${VALGRIND_RUN_BOUND_S:-500}

lines=()
# Down from 1280x1024 to 88x72, a single capture at every size.
for _ in 1 2 3 4 5 6; do
  lines+=("key P" "key /")
done
lines+=("key C" "frames 200" "key S" "key P")
# RGB, back up two sizes, a shot (always presented as YUV), the worker again.
lines+=("click 275 12" "click 212 12" "click 212 12" "click 125 12" "click 275 12")
lines+=("click 27 12" "frames 100" "click 80 12" "key P")
lines+=("click 325 12" "key C" "frames 50")
script=$(write_script memcheck.script "${lines[@]}" "close")

log="$OUT/memcheck.log"
SDL_VIDEODRIVER=dummy timeout --kill-after=10 "$RUN_BOUND_S" \
  valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
  --show-leak-kinds=definite,indirect --suppressions="$(dirname "$0")/valgrind.supp" \
  --log-file="$log" \
  "$APP" --display=headless --camera=sim:fps=0 --debug --script="$script" \
  >"$OUT/memcheck.out" 2>"$OUT/memcheck.err"
STATUS=$?
[ "$STATUS" -ne 124 ] && [ "$STATUS" -ne 137 ] || fail "csi_app under valgrind did not end within ${RUN_BOUND_S} s"
[ -s "$log" ] || { cat "$OUT/memcheck.err" >&2; fail "valgrind wrote no log"; }
if [ "$STATUS" -eq 99 ] || ! grep -q "ERROR SUMMARY: 0 errors" "$log"; then
  cat "$log" >&2
  fail "memcheck reported errors"
fi
expect_status memcheck 0
expect_in memcheck err "-- Done paint picture"
grep -E "in use at exit|definitely lost|indirectly lost|ERROR SUMMARY" "$log"
echo "PASS"
