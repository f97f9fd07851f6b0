# The resolution buttons and keys through the launcher: after each sequence
# of steps, P captures one frame from the null camera (a flat sentinel fill)
# and the screenshot shows exactly the frame's size below the strip.
. "$(dirname "$0")/lib/e2e.bash" "$@"
need convert

# Larger than the largest frame, so that every frame's right and bottom
# edges can be seen.
SCREEN_W=1300
SCREEN_H=1060
TOP=25  # pictures start this far below the window's top

# label | inputs, separated by ';' | expected frame width x height
while IFS='|' read -r label inputs size; do
  [ -n "$label" ] || continue
  IFS=';' read -r -a steps <<<"$inputs"
  script=$(write_script "$label.script" "${steps[@]}" "key p" "screenshot $OUT/$label.png" "close")
  run "$label" --display=headless --screen=${SCREEN_W}x$SCREEN_H --camera=null --debug --script="$script"
  expect_status "$label" 0
  width=${size%x*}
  height=${size#*x}
  # Flat but for the first pixel, whose chroma comes from before the frame.
  stats=$(region "$OUT/$label.png" "$width" $((height - 1)) 0 $((TOP + 1)))
  [ "${stats#* }" = 0 ] || fail "$label: the ${size} frame is not one flat fill ($stats)"
  [ "${stats%% *}" != 0 ] || fail "$label: the ${size} frame is black"
  expect_pixel "$OUT/$label.png" $((width - 1)) $TOP "$(pixel "$OUT/$label.png" 0 $((TOP + 1)))"
  expect_black "$OUT/$label.png" 1 "$height" "$width" $TOP
  expect_black "$OUT/$label.png" "$width" 1 0 $((TOP + height))
  expect_in "$label" err "Pressed key 0x50"
done <<'ROWS'
start||1280x1024
plus_at_top|click 212 12|1280x1024
up_key_at_top|key ]|1280x1024
minus|click 227 12|640x480
down_key|key /|640x480
down_twice|key /;key /|352x288
down_three|key /;click 227 12;key /|320x240
down_four|key /;key /;key /;key /|176x144
down_five|key /;key /;key /;key /;key /|160x120
down_to_floor|key /;key /;key /;key /;key /;key /|88x72
below_floor|key /;key /;key /;key /;key /;key /;key /;click 227 12|88x72
up_from_floor|key /;key /;key /;key /;key /;key /;key ]|160x120
up_key_ceiling|key /;key /;key ];key ];key ]|640x480
plus_past_key_ceiling|key /;click 212 12|1280x1024
refused_while_capturing|key c;key /;click 227 12;key ]|1280x1024
ROWS
echo "PASS"
