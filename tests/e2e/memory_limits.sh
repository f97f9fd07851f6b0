# Allocation failure is an error, never an abort: a storm script at 1280x1049
# (capture, size and format switches, screenshots) runs under address-space
# limits from too small to start up to enough. No run may abort or crash;
# each ends by itself with status 0 or with a status and a message (below
# the smallest limits it is the dynamic loader that gives up, and says so).
. "$(dirname "$0")/lib/e2e.bash" "$@"
need prlimit identify convert
# Sanitizer runtimes reserve terabytes of address space: no limit fits them.
# Their entry points are named in the binary whether the runtime is linked in
# or shared.
if grep -qaE '__(a|t)san_init' "$APP"; then skip "a sanitizer build cannot run under an address-space limit"; fi

# storm_script LABEL: the storm, its screenshots at LABEL's own paths, so that
# no run's pictures stand for another's.
storm_script() {
  write_script "$1.script" \
    "key C" "frames 3" "key S" "click 220 10" "click 220 10" "key C" "frames 2" \
    "click 255 10" "frames 2" "screenshot $OUT/$1.first.png" "click 305 10" "key S" "key P" \
    "screenshot $OUT/$1.png" "key C" "frames 2" "key Q"
}
LIMITS=$(seq 16 4 100)
# Side by side: a run whose capture thread cannot start waits out the frames
# bound, and the others need not wait behind it.
for megabytes in $LIMITS; do
  label=as_$megabytes
  (
    timeout --kill-after=5 "$RUN_BOUND_S" prlimit --as=$((megabytes * 1024 * 1024)) \
      "$APP" --display=headless --screen=1280x1049 --camera=sim:fps=0 --script="$(storm_script $label)" \
      >"$OUT/$label.out" 2>"$OUT/$label.err"
    echo $? >"$OUT/$label.status"
  ) &
done
wait
for megabytes in $LIMITS; do
  label=as_$megabytes
  STATUS=$(cat "$OUT/$label.status")
  [ $STATUS -ne 124 ] && [ $STATUS -ne 137 ] || fail "$label: did not end within ${RUN_BOUND_S} s"
  # 129..159 is a death by signal (abort 134, crash 139); the viewer's own
  # failures are 252..255.
  if [ $STATUS -gt 128 ] && [ $STATUS -lt 160 ]; then cat "$OUT/$label.err" >&2; fail "$label: ended by signal $((STATUS - 128))"; fi
  if grep -q "terminate called" "$OUT/$label.err"; then cat "$OUT/$label.err" >&2; fail "$label: aborted"; fi
  # A success wrote both pictures, each whole: a status 0 without them is false.
  if [ $STATUS -eq 0 ]; then
    for png in "$OUT/$label.first.png" "$OUT/$label.png"; do
      [ -e "$png" ] || fail "$label: status 0 but $png was not written"
      identify -regard-warnings "$png" >/dev/null 2>&1 || fail "$label: status 0 but $png is not a whole PNG"
      expect_size "$png" 1280 1049
    done
  fi
  if [ $STATUS -ne 0 ]; then
    grep -qE '^(csi_app: |script|ERROR: )|error while loading shared libraries' "$OUT/$label.err" || {
      cat "$OUT/$label.err" >&2
      fail "$label: status $STATUS without a message"
    }
  fi
  echo "$megabytes MB: status $STATUS $(grep -E '^(csi_app: |script|ERROR: )' "$OUT/$label.err" | head -1)"
done
echo "PASS"
