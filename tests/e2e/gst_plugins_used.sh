# A GStreamer source loads only the plugins it uses: a raw test source is
# linked straight to the camera's tail and never loads decodebin's plugin
# (playback, with the audio and tag libraries behind it), while a source
# that is not raw is decoded through it. Each viewer is looked at through
# /proc/PID/maps while it runs, once its screenshot says the camera started.
. "$(dirname "$0")/lib/e2e.bash" "$@"
need gst-inspect-1.0
gst-inspect-1.0 jpegenc >/dev/null 2>&1 || skip "GStreamer's jpegenc is not installed"

# label | camera | whether the playback plugin is expected
while IFS='|' read -r label camera expected; do
  script=$(write_script "$label.script" "key C" "frames 2" "screenshot $OUT/$label.png" \
    "sleep 60000" "close")
  timeout --kill-after=5 "$RUN_BOUND_S" "$APP" --display=headless --camera="$camera" \
    --script="$script" >"$OUT/$label.out" 2>"$OUT/$label.err" &
  pid=$!
  await test -s "$OUT/$label.png" || {
    kill -TERM $pid 2>/dev/null
    wait $pid
    fail "$label: no screenshot, so the camera did not start: $(cat "$OUT/$label.err")"
  }
  # The viewer is the bound's child.
  viewer=$(pgrep -P $pid -x csi_app) || fail "$label: no csi_app under the bound's process"
  cp "/proc/$viewer/maps" "$OUT/$label.maps"
  kill -TERM $pid
  wait $pid
  if grep -q "libgstplayback.so" "$OUT/$label.maps"; then loaded=yes; else loaded=no; fi
  [ "$loaded" = "$expected" ] || fail "$label: playback plugin loaded: $loaded, expected $expected"
done <<'CASES'
raw|gst:videotestsrc ! video/x-raw,framerate=30/1|no
jpeg|gst:videotestsrc ! video/x-raw,framerate=30/1 ! jpegenc|yes
CASES
echo "PASS"
