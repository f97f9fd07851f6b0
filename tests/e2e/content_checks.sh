# The content checks end to end: repeated and frozen frames from the sim's
# freeze fault and from imagefreeze, dark and colour-order figures from
# GStreamer's solid patterns in YUV and RGB, exposure and clipping over
# brightness steps, focus over rising blur, the time to the first frame and
# to a new mode, the sweep of every mode, and start/stop cycles. Counts are
# checked against frame numbers and times against the source's own clock.
. "$(dirname "$0")/lib/e2e.bash" "$@"
need gst-launch-1.0 ffmpeg awk jq

RGB="click 275 12"
SMALLEST=("key /" "key /" "key /" "key /" "key /" "key /")  # 1280x1024 down to 88x72
SIZES="88x72 160x120 176x144 320x240 352x288 640x480 1280x1024"

# value LINE KEY: what follows KEY= in a line.
value() {
  sed -E "s/.*(^| )$2=([^ ]+).*/\2/" <<<"$1"
}

# holds "EXPRESSION" [NAME=VALUE]...: awk says whether the expression holds.
holds() {
  local expression=$1
  shift
  local assignments=()
  for pair in "$@"; do assignments+=(-v "$pair"); done
  awk "${assignments[@]}" "BEGIN { exit !($expression) }"
}

total_of() {  # LABEL
  grep '^stats: total ' "$OUT/$1.err" || fail "$1: no total line"
}

# The last picture line a script printed.
picture_of() {  # LABEL
  grep '^picture: ' "$OUT/$1.out" | tail -n 1 || fail "$1: no picture line"
}

# --- Repeats. The sim's freeze=5 makes each sensor frame n with n + 1 a
# multiple of 5 show the picture of frame n - 1: a repeat wherever n - 1 was
# the frame delivered before it (a paced sensor passes over frames a late
# reader missed), as the frame log's numbers tell; each is still for one
# frame interval of the sim's clock. The plain sim repeats nothing.
# expected_repeats LOG FIRST: the repeats among the delivered frames from
# the FIRST-th (0-based; the ones before are not compared) on.
expected_repeats() {
  awk -F, -v first="$2" '$7 == "delivered" {
      if (count > first && (($1 + 1) % 5) == 0 && previous == $1 - 1) repeats++
      previous = $1; count++
    } END { print repeats + 0 }' "$1"
}
script=$(write_script freeze.script "${SMALLEST[@]}" "key c" "frames 50" "key s" "close")
run freeze --display=headless --camera=sim:freeze=5 --stats --frame-log="$OUT/freeze.csv" --script="$script"
expect_status freeze 0
total=$(total_of freeze)
expected=$(expected_repeats "$OUT/freeze.csv" 0)
holds "e >= 8" "e=$expected" || fail "freeze: only $expected frozen frames followed their frame: $total"
[ "$(value "$total" repeated)" = "$expected" ] || fail "freeze: repeated is not $expected: $total"
holds "f >= 33.2 && f <= m + 0.1" "f=$(value "$total" frozen_max_ms)" "m=$(value "$total" interval_max_ms)" ||
  fail "freeze: frozen_max_ms is not one frame interval: $total"
run plain --display=headless --camera=sim --stats --script="$script"
expect_status plain 0
total=$(total_of plain)
[ "$(value "$total" repeated)" = 0 ] && [ "$(value "$total" frozen_max_ms)" = 0.0 ] &&
  [ "$(value "$total" dark)" = 0 ] || fail "plain: the sim repeated or darkened a frame: $total"

# imagefreeze: one picture for ever. Every frame after the first repeats it,
# and the picture stood still from the first frame to the last.
script=$(write_script still.script "key /" "key c" "frames 30" "key s" "close")
run still --display=headless "--camera=gst:videotestsrc num-buffers=1 ! imagefreeze" --stats --script="$script"
expect_status still 0
total=$(total_of still)
holds "r >= d - 2" "r=$(value "$total" repeated)" "d=$(value "$total" delivered)" ||
  fail "still: not every frame repeated the one before: $total"
holds "f >= (r - 1) * p * 0.9" "f=$(value "$total" frozen_max_ms)" "r=$(value "$total" repeated)" \
  "p=$(value "$total" interval_p50_ms)" || fail "still: frozen_max_ms is shorter than the repeats: $total"

# --- Known colours, in YUV and then in RGB through the tool's own RGB path:
# black is dark in every frame; red, green and blue each lead in their own
# channel only.
for colour in black red green blue; do
  script=$(write_script "$colour.script" "key /" "key c" "frames 5" "picture" "$RGB" "frames 5" \
    "picture" "key s" "close")
  run "$colour" --display=headless "--camera=gst:videotestsrc pattern=$colour" --stats --script="$script"
  expect_status "$colour" 0
  [ "$(grep -c '^picture: ' "$OUT/$colour.out")" = 2 ] || fail "$colour: not two picture lines"
  format=YUV
  while IFS= read -r line; do
    red=$(value "$line" red_pct)
    green=$(value "$line" green_pct)
    blue=$(value "$line" blue_pct)
    case $colour in
      black) holds "l < 16 && r < 5 && g < 5 && b < 5" "l=$(value "$line" luma_mean)" "r=$red" "g=$green" "b=$blue" ;;
      red) holds "r > 90 && g < 5 && b < 5" "r=$red" "g=$green" "b=$blue" ;;
      green) holds "g > 90 && r < 5 && b < 5" "r=$red" "g=$green" "b=$blue" ;;
      blue) holds "b > 90 && r < 5 && g < 5" "r=$red" "g=$green" "b=$blue" ;;
    esac || fail "$colour in $format: $line"
    format=RGB
  done < <(grep '^picture: ' "$OUT/$colour.out")
done
total=$(total_of black)
[ "$(value "$total" dark)" = "$(value "$total" delivered)" ] || fail "black: not every frame dark: $total"

# --- Exposure: each brightness step raises the mean luma; the brightest
# saturates part of the picture.
previous=-1
previous_clip=-1
for brightness in -0.4 -0.2 0 0.2 0.4; do
  label="bright$brightness"
  script=$(write_script "$label.script" "key /" "key c" "frames 5" "picture" "key s" "close")
  run "$label" --display=headless "--camera=gst:videotestsrc pattern=smpte ! videobalance brightness=$brightness" \
    --script="$script"
  expect_status "$label" 0
  line=$(picture_of "$label")
  luma=$(value "$line" luma_mean)
  clip=$(value "$line" clip_high_pct)
  holds "l > p" "l=$luma" "p=$previous" || fail "$label: luma_mean $luma is not above $previous"
  holds "c >= p" "c=$clip" "p=$previous_clip" || fail "$label: clip_high_pct $clip fell below $previous_clip"
  previous=$luma
  previous_clip=$clip
done
first_clip=$(value "$(picture_of bright-0.4)" clip_high_pct)
holds "c > f" "c=$previous_clip" "f=$first_clip" || fail "the brightest step clips no more than the darkest"

# --- Focus: the same clip at rising blur; each step measures less focus.
previous=1e12
for sigma in 0 1 2 4; do
  filter=null
  [ "$sigma" = 0 ] || filter="gblur=sigma=$sigma"
  ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=30 -t 1 -vf "$filter" \
    -c:v mjpeg -q:v 2 "$OUT/blur$sigma.mkv" || fail "ffmpeg could not make the sigma $sigma clip"
  label="blur$sigma"
  script=$(write_script "$label.script" "key /" "key /" "key /" "key c" "frames 5" "picture" "key s" "close")
  run "$label" --display=headless "--camera=file:$OUT/blur$sigma.mkv" --script="$script"
  expect_status "$label" 0
  focus=$(value "$(picture_of "$label")" focus)
  holds "f < p" "f=$focus" "p=$previous" || fail "$label: focus $focus is not below $previous"
  previous=$focus
done

# --- The time to the first frame: the sim's start-up delay of 200 ms, within
# a frame and some scheduling, at each start; and to a new mode after '/'
# (applied while stopped, so timed from the start that follows).
script=$(write_script startup.script "${SMALLEST[@]}" "key c" "frames 3" "stats" "key s" \
  "click 212 12" "key c" "frames 3" "stats" "key s" "close")
run startup --display=headless --camera=sim:startup=200 --script="$script"
expect_status startup 0
first=$(grep '^stats: ' "$OUT/startup.out" | head -n 1)
second=$(grep '^stats: ' "$OUT/startup.out" | tail -n 1)
holds "f >= 200 && f < 400" "f=$(value "$first" first_frame_ms)" || fail "startup: first_frame_ms: $first"
holds "f >= 200 && f < 400" "f=$(value "$second" first_frame_ms)" || fail "startup: after +: $second"
holds "s >= 200 && s < 400" "s=$(value "$second" switch_ms)" || fail "startup: switch_ms after +: $second"
[ "$(value "$second" size)" = 160x120 ] || fail "startup: + did not step to 160x120: $second"

script=$(write_script gst_switch.script "key c" "frames 3" "key s" "key /" "key c" "frames 3" "stats" \
  "$RGB" "frames 3" "stats" "key s" "close")
run gst_switch --display=headless "--camera=gst:videotestsrc pattern=ball" --script="$script"
expect_status gst_switch 0
after_size=$(grep '^stats: ' "$OUT/gst_switch.out" | head -n 1)
after_format=$(grep '^stats: ' "$OUT/gst_switch.out" | tail -n 1)
[ "$(value "$after_size" size)" = 640x480 ] || fail "gst_switch: / did not step to 640x480: $after_size"
holds "s > 0 && s < 10000" "s=$(value "$after_size" switch_ms)" || fail "gst_switch: switch_ms after /: $after_size"
holds "s > 0 && s < 10000" "s=$(value "$after_format" switch_ms)" || fail "gst_switch: switch_ms after RGB: $after_format"
[ "$(value "$after_format" format)" = RGB ] || fail "gst_switch: not RGB after the button: $after_format"

# --- The sweep: fourteen rows, the table's sizes in order, each in YUV and
# then RGB, every one delivered; the start mode (640x480 YUV here) restored.
ROW='^sweep: [0-9]+x[0-9]+ (YUV|RGB) first_frame_ms=([0-9]+\.[0-9]|-) switch_ms=([0-9]+\.[0-9]|-) fps=[0-9]+\.[0-9] lost=[0-9]+ skipped=[0-9]+ repeated=[0-9]+ dark=[0-9]+ luma_mean=[0-9]+\.[0-9]$'
for source in sim "gst:videotestsrc pattern=ball"; do
  label=sweep_${source%%:*}
  script=$(write_script "$label.script" "key /" "sweep 5" "stats" "close")
  run "$label" --display=headless "--camera=$source" --summary="$OUT/$label.json" --script="$script"
  expect_status "$label" 0
  # The summary holds each row as a passed check with its figures.
  jq -e '(.sweep | length) == 14 and all(.sweep[]; .passed and .figures.fps != null)
    and (.picture.luma_mean | type) == "number"' "$OUT/$label.json" >/dev/null ||
    fail "$label: the summary does not hold the 14 rows and the picture figures"
  grep '^sweep: ' "$OUT/$label.out" >"$OUT/$label.rows"
  [ "$(wc -l <"$OUT/$label.rows")" = 14 ] || { cat "$OUT/$label.out" >&2; fail "$label: not 14 rows"; }
  expected=""
  for size in $SIZES; do expected+="$size YUV"$'\n'"$size RGB"$'\n'; done
  [ "$(cut -d' ' -f2,3 "$OUT/$label.rows")"$'\n' = "$expected" ] || fail "$label: the rows are not every mode in order"
  while IFS= read -r row; do
    [[ $row =~ $ROW ]] || fail "$label: malformed row: $row"
  done <"$OUT/$label.rows"
  after=$(grep '^stats: ' "$OUT/$label.out")
  [ "$(value "$after" size)" = 640x480 ] && [ "$(value "$after" format)" = YUV ] ||
    fail "$label: the start mode was not restored: $after"
done

# --- Cycles: twenty starts and stops, each with its first frame.
script=$(write_script cycles.script "${SMALLEST[@]}" "cycles 20" "close")
run cycles --display=headless --camera=sim --script="$script"
expect_status cycles 0
grep -qE '^cycles: 20 of 20 delivered a first frame, first_frame_ms p50=[0-9]+\.[0-9] max=[0-9]+\.[0-9]$' \
  "$OUT/cycles.out" || { cat "$OUT/cycles.out" >&2; fail "cycles: not 20 of 20"; }

# --- The warm-up leaves the first frames of each start out: with freeze=5
# and a warm-up of 5, only repeats from the seventh frame on (the sixth is
# the first compared) count.
script=$(write_script warm.script "${SMALLEST[@]}" "key c" "frames 20" "key s" "close")
run warm --display=headless --camera=sim:freeze=5 --warm-up=5 --stats --frame-log="$OUT/warm.csv" \
  --script="$script"
expect_status warm 0
total=$(total_of warm)
expected=$(expected_repeats "$OUT/warm.csv" 5)
[ "$(value "$total" repeated)" = "$expected" ] ||
  fail "warm: repeated is not $expected with a warm-up of 5: $total"
[ "$expected" -lt "$(expected_repeats "$OUT/warm.csv" 0)" ] || fail "warm: the warm-up hid no repeat"
echo "content checks: all passed"
