# --stats and the stats command: every figures line has its keys in order,
# reads = delivered + empty, every read became a picture; the sim at its
# default rate shows 30 fps, drop=4 leaves exactly a quarter of the reads
# empty, null delivers nothing. Checked on the counts the lines carry.
. "$(dirname "$0")/lib/e2e.bash" "$@"

MS='([0-9]+\.[0-9]|-)'
LINE="^stats: (total )?time=[0-9]+\\.[0-9]{2} pictures=[0-9]+ fps=[0-9]+\\.[0-9] reads=[0-9]+ delivered=[0-9]+ empty=[0-9]+ size=[0-9]+x[0-9]+ format=(YUV|RGB|none) lost=[0-9]+ skipped=[0-9]+ corrupt=[0-9]+ interval_ms=$MS jitter_ms=$MS interval_max_ms=$MS latency_ms=$MS latency_max_ms=$MS( interval_p50_ms=$MS interval_p99_ms=$MS latency_p50_ms=$MS latency_p99_ms=$MS)? rtp_lost=([0-9]+|-) wait_ms=$MS not_written=([0-9]+|-) repeated=[0-9]+ frozen_max_ms=[0-9]+\\.[0-9] dark=[0-9]+ first_frame_ms=$MS switch_ms=$MS\$"
PICTURE='^picture: luma_mean=([0-9]+\.[0-9]|-) clip_low_pct=([0-9]+\.[0-9]|-) clip_high_pct=([0-9]+\.[0-9]|-) focus=([0-9]+\.[0-9]|-) red_pct=([0-9]+\.[0-9]|-) green_pct=([0-9]+\.[0-9]|-) blue_pct=([0-9]+\.[0-9]|-)$'

# value LINE KEY: the number after KEY= in a figures line.
value() {
  sed -E "s/.* $2=([^ ]+).*/\1/" <<<"$1"
}

# Every figures line of FILE is well formed, and its counts add up.
check_lines() {  # LABEL FILE
  local line count=0
  while IFS= read -r line; do
    [[ $line == stats:* ]] || continue
    count=$((count + 1))
    [[ $line =~ $LINE ]] || fail "$1: malformed figures line: $line"
    [ $(($(value "$line" delivered) + $(value "$line" empty))) -eq "$(value "$line" reads)" ] ||
      fail "$1: delivered + empty is not reads: $line"
    # The last second holds no more pictures than were drawn, even in the
    # run's first second.
    [[ $line == "stats: total "* ]] || awk -v f="$(value "$line" fps)" -v p="$(value "$line" pictures)" 'BEGIN { exit !(f <= p) }' ||
      fail "$1: more pictures in the last second than in the run: $line"
  done <"$2"
  [ $count -gt 0 ] || fail "$1: no figures line in $2"
}

# --- The sim at its default 30 fps, a little over three seconds, at 88x72
# so that even a loaded machine under a sanitizer keeps up with the sensor.
# P stops and waits for the worker, so at the end every read has been shown.
script=$(write_script paced.script "key /" "key /" "key /" "key /" "key /" "key /" "key c" "frames 100" \
  "key s" "key p" "close")
run paced --display=headless --camera=sim --stats --script="$script"
expect_status paced 0
check_lines paced "$OUT/paced.err"
total=$(grep '^stats: total ' "$OUT/paced.err")
[ "$(grep -c '^stats: total ' "$OUT/paced.err")" = 1 ] || fail "paced: not exactly one total line"
# The total is the last figures line, and the picture line of the run's
# latest frame follows it, last of all.
[ "$(grep '^stats:' "$OUT/paced.err" | tail -n 1)" = "$total" ] || fail "paced: the total line is not the last"
[[ "$(tail -n 1 "$OUT/paced.err")" =~ $PICTURE ]] || fail "paced: the last line is not a picture line"
[ "$(grep -A1 '^stats: total ' "$OUT/paced.err" | tail -n 1)" = "$(tail -n 1 "$OUT/paced.err")" ] ||
  fail "paced: the picture line does not follow the total"
# Every second's figures line has its picture line after it.
[ "$(grep -c '^stats:' "$OUT/paced.err")" = "$(grep -cE "$PICTURE" "$OUT/paced.err")" ] ||
  fail "paced: not one picture line for each figures line"
[ "$(value "$total" size)" = 88x72 ] && [ "$(value "$total" format)" = YUV ] || fail "paced: $total"
# Each read became one picture, and none was empty.
[ "$(value "$total" pictures)" = "$(value "$total" reads)" ] || fail "paced: pictures and reads differ: $total"
[ "$(value "$total" empty)" = 0 ] || fail "paced: empty reads: $total"
[ "$(value "$total" pictures)" -ge 100 ] || fail "paced: fewer than 100 pictures: $total"
# The per-second lines whose whole second lay inside the capture show the
# sim's 30 fps: none more (the sensor's pace is the limit), their fps agrees
# with the pictures counted in that second, and the best of them is 30.
final=$(value "$total" pictures)
inside=0
previous=0
best=0
while IFS= read -r line; do
  pictures=$(value "$line" pictures)
  if [ "$previous" -gt 0 ] && [ "$pictures" -lt "$final" ]; then
    inside=$((inside + 1))
    fps=$(value "$line" fps)
    # fps counts the last second from the sampler's own ticks, which a loaded
    # machine (a sanitizer run beside others) delays, so it agrees with the
    # count between two lines only to within a fifth.
    awk -v f="$fps" -v d=$((pictures - previous)) 'BEGIN { s = 1.5 + d / 5; exit !(f <= 31.5 && d <= 32 && f - d <= s && d - f <= s) }' ||
      fail "paced: a second inside the capture shows $fps fps, $((pictures - previous)) pictures: $line"
    [ $((pictures - previous)) -gt $best ] && best=$((pictures - previous))
  fi
  previous=$pictures
done < <(grep '^stats: time=' "$OUT/paced.err")
[ $inside -ge 1 ] || fail "paced: no per-second line lay inside the capture"
[ $best -ge 28 ] || fail "paced: no second inside the capture reached 30 fps (best: $best pictures)"
awk -v f="$(value "$total" fps)" 'BEGIN { exit !(f >= 27 && f <= 31) }' || fail "paced: mean fps off: $total"

# --- drop=4, unpaced: the stats command's line after the capture stopped.
script=$(write_script drop.script "key /" "key c" "frames 400" "key s" "key p" "stats" "key p" "stats" "close")
run drop --display=headless --camera=sim:fps=0:drop=4 --script="$script"
expect_status drop 0
check_lines drop "$OUT/drop.out"
# Without --stats, nothing on standard error.
expect_not_in drop err "stats:"
[ "$(grep -c '^stats: time=' "$OUT/drop.out")" = 2 ] || fail "drop: not two lines from the stats command"
first=$(sed -n 1p "$OUT/drop.out")
second=$(sed -n 2p "$OUT/drop.out")
reads=$(value "$first" reads)
[ "$reads" -ge 400 ] || fail "drop: fewer than 400 reads: $first"
# Every 4th read of the camera delivers nothing: exactly a quarter, rounded down.
[ "$(value "$first" empty)" = $((reads / 4)) ] || fail "drop: empty is not reads / 4: $first"
[ "$(value "$first" pictures)" = "$reads" ] || fail "drop: pictures and reads differ: $first"
# P is one more read, and one more picture.
[ "$(value "$second" reads)" = $((reads + 1)) ] || fail "drop: P was not one read: $second"
[ "$(value "$second" pictures)" = $((reads + 1)) ] || fail "drop: P was not one picture: $second"

# --- Stopped: a shot at once after start, then a size step. The figures
# show the step before any read.
script=$(write_script shots.script "key p" "stats" "key /" "stats" "close")
run shots --display=headless --camera=sim --script="$script"
expect_status shots 0
check_lines shots "$OUT/shots.out"
first=$(sed -n 1p "$OUT/shots.out")
second=$(sed -n 2p "$OUT/shots.out")
[ "$(value "$first" size)" = 1280x1024 ] && [ "$(value "$first" reads)" = 1 ] || fail "shots: $first"
[ "$(value "$second" size)" != 1280x1024 ] && [ "$(value "$second" reads)" = 1 ] ||
  fail "shots: the size step does not show before a read: $second"

# --- null: reads, none delivered. `frames` would wait for a frame that
# never comes; the shot (P) reads once on the UI thread before it returns.
script=$(write_script null.script "key c" "key s" "key p" "close")
run null --display=headless --camera=null --stats --script="$script"
expect_status null 0
check_lines null "$OUT/null.err"
total=$(grep '^stats: total ' "$OUT/null.err")
[ "$(value "$total" delivered)" = 0 ] || fail "null: delivered frames: $total"
[ "$(value "$total" reads)" -ge 1 ] || fail "null: no read: $total"
[ "$(value "$total" size)" = 1280x1024 ] || fail "null: $total"

# --- No camera at all: the figures still come, with nothing to count.
run none --display=headless --camera=none --stats
expect_status none 252
check_lines none "$OUT/none.err"
expect_in none err " pictures=0 fps=0.0 reads=0 delivered=0 empty=0 size=0x0 format=none"
expect_in none err "stats: total "
echo "PASS"
