# Every memory limit is a message: under data-size (prlimit --data) and
# address-space (--as) limits, a 4096x4096 GStreamer source and the sim on a
# 4096x4096 screen end with status 2 (or, with room enough, run), naming the
# limit in the way, never a GLib abort and never a bare "Resource
# temporarily unavailable".
. "$(dirname "$0")/lib/e2e.bash" "$@"
need prlimit gst-launch-1.0
if grep -qaE '__(a|t)san_init' "$APP"; then skip "a sanitizer build cannot run under a memory limit"; fi

GST='gst:videotestsrc ! video/x-raw,width=4096,height=4096'
script=$(write_script frames.script "key C" "frames 3" "key Q")
rows=0
while read -r limit megabytes screen camera; do
  label=${limit#--}_${megabytes}_${camera%%:*}
  timeout --kill-after=5 "$RUN_BOUND_S" prlimit "$limit=$((megabytes * 1024 * 1024))" \
    "$APP" --display=headless --screen="$screen" --camera="$camera" --script="$script" \
    >"$OUT/$label.out" 2>"$OUT/$label.err"
  STATUS=$?
  [ "$STATUS" -ne 124 ] && [ "$STATUS" -ne 137 ] || fail "$label: did not end within ${RUN_BOUND_S} s"
  [ "$STATUS" -lt 129 ] || [ "$STATUS" -gt 159 ] || { cat "$OUT/$label.err" >&2; fail "$label: ended by signal $((STATUS - 128))"; }
  ! grep -q 'GLib-ERROR' "$OUT/$label.err" || fail "$label: GLib aborted"
  if grep -q 'Resource temporarily unavailable' "$OUT/$label.err"; then
    grep -qE 'limit .* of [0-9]+ MB' "$OUT/$label.err" || { cat "$OUT/$label.err" >&2; fail "$label: 'Resource temporarily unavailable' without the limit"; }
  fi
  if [ "$STATUS" -ne 0 ]; then
    expect_status "$label" 2
    grep -qE '(data-size|address-space) limit' "$OUT/$label.err" || { cat "$OUT/$label.err" >&2; fail "$label: status $STATUS without naming the limit"; }
  fi
  echo "$label: status $STATUS $(head -1 "$OUT/$label.err")"
  rows=$((rows + 1))
done <<TABLE
--data 40 640x480 $GST
--data 60 640x480 $GST
--data 200 640x480 $GST
--data 40 4096x4096 sim
--data 50 4096x4096 sim
--data 60 4096x4096 sim
--as 120 640x480 $GST
TABLE
echo "PASS ($rows rows)"
