# GStreamer sources that give no picture, and ones that would take more
# memory than there is: files cut inside their first pictures and a
# zero-frame file end the start-up with one line naming the file (status
# 2), never a core spun at 100% nor a run that shows only the fill; under
# an address-space limit a GStreamer run fails with status 2 and a message
# or runs, never dies of a GLib abort; a source over the largest size it may
# negotiate is refused naming its size.
. "$(dirname "$0")/lib/e2e.bash" "$@"
need gst-launch-1.0 prlimit truncate
RUN_BOUND_S=30

# make_file NAME BYTES PIPELINE...: a file the pipeline writes, cut to BYTES (0: whole).
make_file() {
  local name=$1 bytes=$2
  shift 2
  gst-launch-1.0 -q "$@" ! filesink location="$OUT/$name" >/dev/null || fail "could not make $name"
  [ "$bytes" = 0 ] || truncate -s "$bytes" "$OUT/$name"
}
FRAMES=(videotestsrc num-buffers=30 ! video/x-raw,width=160,height=120,framerate=30/1)
make_file cut.mkv 4529 "${FRAMES[@]}" ! jpegenc ! matroskamux
make_file cut.webm 400 "${FRAMES[@]}" ! vp8enc ! webmmux
make_file cut.ogg 3000 "${FRAMES[@]}" ! theoraenc ! oggmux
make_file cut.mp4 4529 "${FRAMES[@]}" ! jpegenc ! qtmux
make_file empty.mkv 0 videotestsrc num-buffers=0 ! video/x-raw,width=160,height=120 ! jpegenc ! matroskamux
make_file whole.mkv 0 "${FRAMES[@]}" ! jpegenc ! matroskamux
script=$(write_script frames.script "key c" "frames 30" "key q")

# One line naming the source, status 2, within the start-up bound, and
# little CPU: a loop of ends and seeks would take a core for the whole run.
while IFS='|' read -r label camera; do
  [ -n "$label" ] || continue
  start=$(date +%s%N)
  run "$label" --display=headless "--camera=$camera" --script="$script"
  took=$((($(date +%s%N) - start) / 1000000))
  expect_status "$label" 2
  expect_in "$label" err "csi_app: gst camera: cannot start 'filesrc location=${camera#file:}': "
  [ "$(wc -l <"$OUT/$label.err")" -eq 1 ] || { cat "$OUT/$label.err" >&2; fail "$label: not one line"; }
  [ "$took" -lt 8000 ] || fail "$label: took $took ms"
done <<ROWS
cut_mkv|file:$OUT/cut.mkv
cut_webm|file:$OUT/cut.webm
cut_ogg|file:$OUT/cut.ogg
cut_mp4|file:$OUT/cut.mp4
empty_mkv|file:$OUT/empty.mkv
ROWS

# Sanitizer runtimes reserve terabytes of address space: no limit fits them.
if grep -qaE '__(a|t)san_init' "$APP"; then
  echo "PASS (the limits need a build without sanitizers)"
  exit 0
fi
BIG='gst:videotestsrc ! video/x-raw,width=8192,height=8192'
SHORT="address-space limit (ulimit -v) leaves"
# LABEL|LIMIT MB (none: no limit)|CAMERA|STATUS|WORDS
while IFS='|' read -r label megabytes camera wanted words; do
  [ -n "$label" ] || continue
  limit=()
  [ "$megabytes" = none ] || limit=(prlimit --as=$((megabytes * 1024 * 1024)))
  timeout --kill-after=5 "$RUN_BOUND_S" "${limit[@]}" "$APP" --display=headless \
    "--camera=$camera" --script="$script" >"$OUT/$label.out" 2>"$OUT/$label.err"
  STATUS=$?
  [ $STATUS -ne 124 ] && [ $STATUS -ne 137 ] || fail "$label: did not end within ${RUN_BOUND_S} s"
  if grep -q "GLib-ERROR\|terminate called" "$OUT/$label.err"; then cat "$OUT/$label.err" >&2; fail "$label: aborted"; fi
  expect_status "$label" "$wanted"
  [ -z "$words" ] || expect_in "$label" err "$words"
  echo "$label: status $STATUS $(grep -E '^csi_app: ' "$OUT/$label.err" | head -1)"
done <<ROWS
test_40|40|gst:videotestsrc|2|csi_app: 
test_100|100|gst:videotestsrc|2|$SHORT
test_300|300|gst:videotestsrc|2|$SHORT
file_300|300|file:$OUT/whole.mkv|2|$SHORT
big_300|300|$BIG|2|$SHORT
test_1200|1200|gst:videotestsrc|0|
largest_1200|1200|gst:videotestsrc ! video/x-raw,width=4096,height=4096|0|
file_1200|1200|file:$OUT/whole.mkv|0|
big_1200|1200|$BIG|2|the source's pictures are 8192x8192, over the 4096x4096 the camera takes
huge|none|gst:videotestsrc ! video/x-raw,width=16384,height=16384|2|pictures are 16384x16384
wide|none|gst:videotestsrc ! video/x-raw,width=4098,height=2|2|pictures are 4098x2
encoded|none|$BIG ! jpegenc|2|pictures are 8192x8192
ROWS
echo "PASS"
