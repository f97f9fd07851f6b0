# A headless run maps only the libraries it uses: without --http none of the
# web side's (libmicrohttpd, libturbojpeg, libcurl), never the window's (SDL2,
# Xlib), nor the shared C++ runtime or libyuv with its libjpeg, which the
# program carries the parts of it calls; a raw source not GStreamer's RTP
# library; with --http the web side's are there. Each viewer is looked at through /proc/PID/maps while it runs, once
# its screenshot says it started.
. "$(dirname "$0")/lib/e2e.bash" "$@"
need ldd

# A sanitizer build keeps the shared C++ runtime its interceptors expect.
CARRIED="libstdc++.so libyuv.so libjpeg.so"
if ldd "$APP" | grep -qE "libasan|libtsan"; then
  CARRIED="libyuv.so libjpeg.so"
fi

# label | camera | option | libraries expected mapped | libraries expected not mapped
while IFS='|' read -r label camera option mapped unmapped; do
  script=$(write_script "$label.script" "key C" "frames 1" "screenshot $OUT/$label.png" \
    "sleep 60000" "close")
  timeout --kill-after=5 "$RUN_BOUND_S" "$APP" --display=headless --camera="$camera" $option \
    --script="$script" >"$OUT/$label.out" 2>"$OUT/$label.err" &
  pid=$!
  await test -s "$OUT/$label.png" || {
    kill -TERM $pid 2>/dev/null
    wait $pid
    fail "$label: no screenshot, so the viewer did not start: $(cat "$OUT/$label.err")"
  }
  # The viewer is the bound's child.
  viewer=$(pgrep -P $pid -x csi_app) || fail "$label: no csi_app under the bound's process"
  cp "/proc/$viewer/maps" "$OUT/$label.maps"
  kill -TERM $pid
  wait $pid
  for name in $mapped; do
    grep -qF "/$name" "$OUT/$label.maps" || fail "$label: $name is not mapped"
  done
  for name in $unmapped $CARRIED; do
    if grep -qF "/$name" "$OUT/$label.maps"; then
      fail "$label: $name is mapped: $(grep -F "/$name" "$OUT/$label.maps" | head -1)"
    fi
  done
done <<'CASES'
gst|gst:videotestsrc ! video/x-raw,framerate=30/1||libgstvideotestsrc.so|libgstrtp-1.0.so libmicrohttpd.so libturbojpeg.so libcurl.so libSDL2 libX11.so
web|sim|--http=0|libmicrohttpd.so libturbojpeg.so|libcurl.so libSDL2 libX11.so
CASES
echo "PASS"
