# The figures of a viewer that pauses and of one on a busy host. A capture
# stopped for 1.5 s and started again: the pause is no interval (the 99th
# percentile stays within a frame of 33.3 ms), the total's fps counts the
# time capture ran, and the frames the sensor made meanwhile are skipped.
# Four busy processes on two cores: the capture worker still keeps up with
# a 30 fps sim at 640x480 (25 fps at least, by the sensor's own frame
# numbers), and its wait to run (wait_ms) is above the unloaded run's.
. "$(dirname "$0")/lib/e2e.bash" "$@"
need taskset python3

value() {  # LINE KEY: the value after KEY= in a figures line.
  sed -E "s/.* $2=([^ ]+).*/\1/" <<<"$1"
}
within() {  # VALUE LOW HIGH
  awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v >= lo && v <= hi) }'
}

# --- The pause.
run pause --display=headless --camera=sim --stats --script="$(write_script pause.script \
  "key /" "key /" "key /" "key /" "key /" "key /" "key c" "frames 30" "key s" "sleep 1500" \
  "key c" "frames 30" "key s" "close")"
expect_status pause 0
total=$(grep '^stats: total ' "$OUT/pause.err") || fail "pause: no total line"
# Never the pause itself; and within a frame of 33.3 ms unless the host kept
# the viewer from its frames (the worker's wait says so), which shows as
# skipped frames and steps of a few frame times.
within "$(value "$total" interval_max_ms)" 0 750 || fail "pause: the pause is an interval: $total"
if within "$(value "$total" wait_ms)" 0 200; then
  within "$(value "$total" interval_p99_ms)" 0 66.7 || fail "pause: the intervals are not the sensor's: $total"
fi
within "$(value "$total" interval_p50_ms)" 31 35.5 || fail "pause: $total"
# 60 frames in some 2 s of capture, not in the 3.5 s of the run.
within "$(value "$total" fps)" 20 31 || fail "pause: the total's fps counts the pause: $total"
[ "$(value "$total" skipped)" -ge 30 ] || fail "pause: the sensor's frames during the pause are not skipped: $total"

# --- The busy host: two CPUs this process may use, four busy loops on them.
cpus=$(python3 -c 'import os; print(",".join(str(c) for c in sorted(os.sched_getaffinity(0))[-2:]))')
[ "$(tr ',' '\n' <<<"$cpus" | wc -l)" = 2 ] || skip "fewer than two CPUs"
LOOPS=()
cleanup() {
  [ ${#LOOPS[@]} -gt 0 ] && kill "${LOOPS[@]}" 2>/dev/null
  return 0
}
trap cleanup EXIT
# capture LABEL: 100 frames of the sim at 640x480, pinned to the two CPUs.
capture() {
  run "$1" --display=headless --camera=sim --stats --script="$(write_script "$1.script" \
    "key /" "key c" "frames 100" "key s" "close")"
  expect_status "$1" 0
}
APP_ALONE=$APP
APP="$OUT/pinned"
printf '#!/bin/sh\nexec taskset -c %s %s "$@"\n' "$cpus" "$APP_ALONE" >"$APP"
chmod +x "$APP"
capture unloaded
for _ in 1 2 3 4; do
  taskset -c "$cpus" sh -c 'while :; do :; done' &
  LOOPS+=($!)
done
capture loaded
cleanup
LOOPS=()

alone=$(grep '^stats: total ' "$OUT/unloaded.err") || fail "unloaded: no total line"
loaded=$(grep '^stats: total ' "$OUT/loaded.err") || fail "loaded: no total line"
# The sensor's own numbers: of the frames it made while capture ran, the
# share delivered, at 30 fps. A sanitizer build draws a frame several times
# slower, so it asks for more of the two cores than its share; there only
# the wait is checked.
# And the test's premise is two busy processes a core: when the host was
# busy already (the unloaded run's worker waited a quarter of a second or
# more for its cores), the loops are not all the load, and only the wait
# can be checked.
CHECK_RATE=1
grep -qaE '__(a|t)san_init' "$APP_ALONE" && CHECK_RATE=
awk -v w="$(value "$alone" wait_ms)" 'BEGIN { exit !(w >= 250) }' && {
  echo "the host was busy before the loops (wait_ms=$(value "$alone" wait_ms) unloaded): the frame rate is not checked"
  CHECK_RATE=
}
[ -z "$CHECK_RATE" ] || python3 - "$loaded" <<'PY' || fail "loaded: the viewer fell behind the sensor: $loaded"
import sys
figures = dict(pair.split("=", 1) for pair in sys.argv[1].split()[2:])
delivered, skipped, lost = (int(figures[k]) for k in ("delivered", "skipped", "lost"))
shown = 30.0 * delivered / (delivered + skipped + lost)
print("loaded: %.1f fps of 30" % shown)
sys.exit(0 if shown >= 25 else 1)
PY
awk -v a="$(value "$alone" wait_ms)" -v b="$(value "$loaded" wait_ms)" 'BEGIN { exit !(b > a) }' ||
  fail "the worker's wait did not rise under load: $(value "$alone" wait_ms) ms alone, $(value "$loaded" wait_ms) ms loaded"
echo "PASS"
