# The format buttons, shot, capture and stop, and both ways to quit, through
# the launcher; with the null camera the picture is the sentinel fill, so
# RGB pixels are known exactly: fill byte b makes the 16-bit pixel b*0x101.
. "$(dirname "$0")/lib/e2e.bash" "$@"
need convert

CAPTURE="click 27 12"
STOP="click 80 12"
SHOT="click 125 12"
QUIT="click 170 12"
RGB="click 275 12"
YUV="click 325 12"
ARGS=(--display=headless --screen=1300x1060 --camera=null --debug)

shoot() {  # LABEL LINE... : runs the lines, a screenshot, then close
  local label=$1
  shift
  local script
  script=$(write_script "$label.script" "$@" "screenshot $OUT/$label.png" "close")
  run "$label" "${ARGS[@]}" --script="$script"
  expect_status "$label" 0
}

# RGB: the bytes are copied one byte into the picture. Fill 10 (0x0A0A):
# red 2, green 16, blue 10, widened to 16, 132, 82. Pixel 0 gets only its
# high byte, and the last pixel of the 1280x1024 frame is never written.
shoot rgb "$RGB" "key p"
expect_pixel "$OUT/rgb.png" 100 100 16,132,82
expect_pixel "$OUT/rgb.png" 1 25 16,132,82
expect_pixel "$OUT/rgb.png" 0 25 16,132,0
expect_pixel "$OUT/rgb.png" 1278 1048 16,132,82
expect_pixel "$OUT/rgb.png" 1279 1048 0,0,0
expect_in rgb err "-- Done paint picture"

# The second filled capture uses fill 20 (0x1414): red 5, green 0, blue 20.
shoot rgb_twice "$RGB" "key p" "key p"
expect_pixel "$OUT/rgb_twice.png" 100 100 41,0,165
[ "$(grep -c -- '-- Done paint picture' "$OUT/rgb_twice.err")" -eq 2 ] || fail "rgb_twice: not one paint line per RGB frame"

# YUV presents the same fill converted, never with the RGB paint line.
shoot yuv "$RGB" "$YUV" "key p"
yuv_fill=$(pixel "$OUT/yuv.png" 100 100)
[ "$yuv_fill" != 16,132,82 ] || fail "yuv: the frame was presented as RGB"
stats=$(region "$OUT/yuv.png" 1280 1023 0 26)
[ "${stats#* }" = 0 ] || fail "yuv: the converted fill is not flat ($stats)"
expect_not_in yuv err "-- Done paint picture"

# "shot" presents as YUV and leaves the format at YUV: the next P is the
# same converted fill 10 as above, although RGB was chosen before.
shoot shot_then_p "$RGB" "$SHOT" "key p"
expect_pixel "$OUT/shot_then_p.png" 100 100 "$yuv_fill"
expect_not_in shot_then_p err "-- Done paint picture"

# Capture runs until stop; the strip's buttons and the C and S keys alike.
# The sim, since `frames` waits for frames the camera delivered, and the
# null camera delivers none.
ARGS=(--display=headless --screen=1300x1060 --camera=sim:fps=0)
for way in buttons keys; do
  if [ $way = buttons ]; then start=$CAPTURE stop=$STOP; else start="key c" stop="key s"; fi
  shoot "capture_$way" "$start" "frames 3" "$stop"
  expect_not_black "$OUT/capture_$way.png" 1280 1024 0 25
done

# Capture with the simulated sensor: its pattern is not a flat field.
ARGS=(--display=headless --screen=640x480 --camera=sim:fps=0)
shoot sim "$CAPTURE" "frames 5" "$STOP"
stats=$(region "$OUT/sim.png" 640 455 0 25)
[ "${stats#* }" != 0 ] || fail "sim: the sensor's pattern is a flat field ($stats)"

# Quit and Q end the program with status 0 without any close; the script's
# end then has nothing left to close.
for way in button key; do
  if [ $way = button ]; then quit=$QUIT; else quit="key q"; fi
  script=$(write_script "quit_$way.script" "$quit")
  run "quit_$way" --display=headless --camera=null --debug --script="$script"
  expect_status "quit_$way" 0
  expect_not_in "quit_$way" err "script:"
done
expect_in quit_key err "Pressed key 0x51"

# Any other key only writes its line: A is 0x41.
script=$(write_script other_key.script "key a" "key 0x20" "screenshot $OUT/other_key.png" "close")
run other_key --display=headless --camera=null --debug --script="$script"
expect_status other_key 0
expect_in other_key err "Pressed key 0x41"
expect_in other_key err "Pressed key 0x20"
expect_black "$OUT/other_key.png" 640 455 0 25
echo "PASS"
