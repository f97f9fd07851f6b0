# --record: every delivered frame in its own numbered file holding exactly
# the delivered bytes; a recorded frame replayed through the raw camera shows
# exactly as it did live, in YUV and in RGB; a size step during recording
# gives files of each size, in delivery order.
. "$(dirname "$0")/lib/e2e.bash" "$@"
need compare

# value LINE KEY: the number after KEY= in a figures line.
value() {
  sed -E "s/.* $2=([^ ]+).*/\1/" <<<"$1"
}

# Files of FOLDER, in name order.
recorded() {
  find "$1" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort
}

# Every file in FOLDER is frame-NNNNNN.yuv, numbered 0..COUNT-1 without a gap.
expect_numbered() {  # LABEL FOLDER COUNT
  local expected
  expected=$(for ((i = 0; i < $3; i++)); do printf 'frame-%06d.yuv\n' $i; done)
  [ "$(recorded "$2")" = "$expected" ] || fail "$1: the files are not frame-000000 to $(($3 - 1)): $(recorded "$2" | head -3) ..."
}

same_picture() {  # LABEL A.png B.png
  local differing
  differing=$(compare -metric AE "$2" "$3" null: 2>&1) || true
  [ "$differing" = 0 ] || fail "$1: the replayed screen differs from the live one in $differing pixels"
}

# replay LABEL CAMERA INPUT...: shows a recording through the raw camera
# CAMERA after INPUT, then P, and takes $OUT/LABEL.png.
replay() {
  local label=$1 camera=$2 script
  shift 2
  script=$(write_script "$label.script" "$@" "key p" "screenshot $OUT/$label.png" "close")
  run "$label" --display=headless --camera="$camera" --script="$script"
  expect_status "$label" 0
}

# --- YUV at 640x480: a capture, then P; the screen shows P's frame, the last file.
mkdir -p "$OUT/yuv"
script=$(write_script yuv.script "key /" "key c" "frames 20" "key s" "key p" "screenshot $OUT/yuv.png" "close")
run yuv --display=headless --camera=sim --stats --record="$OUT/yuv/frame-#.yuv" --script="$script"
expect_status yuv 0
total=$(grep '^stats: total ' "$OUT/yuv.err")
delivered=$(value "$total" delivered)
[ "$delivered" -ge 21 ] || fail "yuv: fewer than 21 frames delivered: $total"
expect_numbered yuv "$OUT/yuv" "$delivered"
expect_in yuv err "record: $delivered frames written, 0 not written"
for file in "$OUT"/yuv/*; do
  [ "$(stat -c %s "$file")" = 614400 ] || fail "yuv: $file is not 640 x 480 x 2 bytes"
done
last=$(printf '%s/yuv/frame-%06d.yuv' "$OUT" $((delivered - 1)))
# The frames move: the last is not the first.
cmp -s "$OUT/yuv/frame-000000.yuv" "$last" && fail "yuv: the first and last frames are the same"
replay yuv_replay "raw:$last:640x480" "key /"
same_picture yuv "$OUT/yuv.png" "$OUT/yuv_replay.png"

# --- RGB: the frame as delivered in 5-5-5, replayed as RGB.
mkdir -p "$OUT/rgb"
script=$(write_script rgb.script "key /" "click 275 12" "key p" "screenshot $OUT/rgb.png" "close")
run rgb --display=headless --camera=sim --record="$OUT/rgb/frame-#.yuv" --script="$script"
expect_status rgb 0
expect_numbered rgb "$OUT/rgb" 1
expect_in rgb err "record: 1 frames written, 0 not written"
cmp -s "$OUT/rgb/frame-000000.yuv" "$OUT/yuv/frame-000000.yuv" && fail "rgb: the RGB frame holds the YUV bytes"
# A sized raw file holds YUV frames; the RGB recording is one frame of the
# tool's size, so the unsized replay delivers it whole at each read.
replay rgb_replay "raw:$OUT/rgb/frame-000000.yuv" "key /" "click 275 12"
same_picture rgb "$OUT/rgb.png" "$OUT/rgb_replay.png"

# --- A size step while recording: 1280x1024 frames, then 640x480 ones. At
# the sensor's pace the writer keeps up; should a loaded machine still leave
# it behind, the frames it could not queue are counted, not written, and the
# files it did write keep their delivery order.
mkdir -p "$OUT/step"
script=$(write_script step.script "key c" "frames 3" "key s" "key p" "key /" "key c" "frames 3" "key s" "key p" "close")
run step --display=headless --screen=1280x1049 --camera=sim --stats --record="$OUT/step/frame-#.yuv" \
  --script="$script"
expect_status step 0
total=$(grep '^stats: total ' "$OUT/step.err")
delivered=$(value "$total" delivered)
summary=$(grep '^record: ' "$OUT/step.err")
written=$(sed -E 's/^record: ([0-9]+) frames written, ([0-9]+) not written$/\1/' <<<"$summary")
not_written=$(sed -E 's/^record: ([0-9]+) frames written, ([0-9]+) not written$/\2/' <<<"$summary")
[ $((written + not_written)) = "$delivered" ] || fail "step: '$summary' does not add up to $delivered delivered"
if [ "$not_written" = 0 ]; then
  expect_numbered step "$OUT/step" "$delivered"
else
  [ "$(recorded "$OUT/step" | wc -l)" = "$written" ] || fail "step: not $written files: $(recorded "$OUT/step" | head -3) ..."
fi
sizes=$(for file in $(recorded "$OUT/step"); do stat -c %s "$OUT/step/$file"; done | uniq -c | awk '{ print $2 }' | tr '\n' ' ')
[ "$sizes" = "2621440 614400 " ] || fail "step: the file sizes in order are $sizes, expected 2621440 then 614400"
echo "PASS"
