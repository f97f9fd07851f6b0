# A headless run maps only the libraries it uses: without --http none of the
# web side's (libmicrohttpd, libturbojpeg, libcurl), never the window's (SDL2,
# Xlib), nor the shared C++ runtime or libyuv with its libjpeg, which the
# program carries the parts of it calls; a raw source not GStreamer's RTP
# library; a run that takes no picture not libpng, and one that cannot load
# it is a failed screenshot. With --http and a screenshot, the web side's and
# libpng are there. Each viewer is looked at through /proc/PID/maps while it
# runs, once its stats line says its frame was drawn.
. "$(dirname "$0")/lib/e2e.bash" "$@"
need ldd

# A sanitizer build keeps the shared C++ runtime its interceptors expect.
CARRIED="libstdc++.so libyuv.so libjpeg.so"
if ldd "$APP" | grep -qE "libasan|libtsan"; then
  CARRIED="libyuv.so libjpeg.so"
fi

# label | camera | option | first command | libraries expected mapped | expected not mapped
while IFS='|' read -r label camera option first mapped unmapped; do
  script=$(write_script "$label.script" "key C" "frames 1" "$first" "stats" "sleep 60000" "close")
  timeout --kill-after=5 "$RUN_BOUND_S" "$APP" --display=headless --camera="$camera" $option \
    --script="$script" >"$OUT/$label.out" 2>"$OUT/$label.err" &
  pid=$!
  await grep -q "^stats: " "$OUT/$label.out" || {
    kill -TERM $pid 2>/dev/null
    wait $pid
    fail "$label: no stats line, so the viewer did not draw a frame: $(cat "$OUT/$label.err")"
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
done <<CASES
gst|gst:videotestsrc ! video/x-raw,framerate=30/1||frames 1|libgstvideotestsrc.so|libpng16.so libgstrtp-1.0.so libmicrohttpd.so libturbojpeg.so libcurl.so libSDL2 libX11.so
web|sim|--http=0|screenshot $OUT/web.png|libpng16.so libmicrohttpd.so libturbojpeg.so|libcurl.so libSDL2 libX11.so
CASES

# A libpng that cannot be loaded (an empty file of its name where the loader
# looks first) is a screenshot that fails, naming the library and the Debian
# package, and leaves no picture.
broken="$OUT/broken-png"
mkdir -p "$broken"
: >"$broken/libpng16.so.16"
script=$(write_script broken.script "screenshot $OUT/broken.png" "close")
LD_LIBRARY_PATH="$broken" run broken --display=headless --camera=sim --script="$script"
expect_status broken 1
expect_in broken err "screenshot: cannot write $OUT/broken.png: cannot load libpng16.so.16: "
expect_in broken err "; install the Debian package libpng16-16"
[ ! -e "$OUT/broken.png" ] || fail "broken: a picture was written without libpng"
echo "PASS"
