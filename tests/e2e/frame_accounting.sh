# Frame accounting end to end: the sim losing or dropping frames, where
# the total line, the frame log and the report agree with each other and
# delivered + skipped + lost is the span of the numbers; the report read by
# a real SVG reader and shown by a real browser; `expect` on each operator,
# on a figure shown as "-", and after the run's end.
. "$(dirname "$0")/lib/e2e.bash" "$@"
need xmllint rsvg-convert convert

# value LINE KEY: the value after KEY= in a figures line.
value() {
  sed -E "s/.* $2=([^ ]+).*/\1/" <<<"$1"
}

# 88x72 (six steps down), then capture until 300 pictures came.
SMALL=("key /" "key /" "key /" "key /" "key /" "key /")

# check_run LABEL: the total line, the frame log and the report of a run agree.
check_run() {
  local label=$1 total log="$OUT/$1.csv" svg="$OUT/$1.svg"
  total=$(grep '^stats: total ' "$OUT/$label.err") || fail "$label: no total line"
  local delivered empty lost skipped corrupt
  delivered=$(value "$total" delivered)
  empty=$(value "$total" empty)
  lost=$(value "$total" lost)
  skipped=$(value "$total" skipped)
  corrupt=$(value "$total" corrupt)
  [ "$(head -n 1 "$log")" = "seq,capture_us,arrival_us,read_us,shown_us,bytes,outcome,rtp_lost" ] ||
    fail "$label: the frame log's header is '$(head -n 1 "$log")'"
  # Counts by outcome, and the span of the numbers seen.
  read -r log_delivered log_empty log_lost log_skipped log_corrupt first last bad < <(awk -F, '
    NR == 1 { next }
    NF != 8 { bad++ }
    $8 != "" { bad++ }
    { count[$7]++ }
    $7 == "lost" && ($2 != "" || $3 != "" || $4 != "" || $5 != "") { bad++ }
    $7 == "delivered" && ($2 == "" || $4 == "" || $6 == "") { bad++ }
    $1 != "" { if (first == "" || $1 < first) first = $1; if ($1 > last) last = $1 }
    END { printf "%d %d %d %d %d %d %d %d\n", count["delivered"], count["empty"], count["lost"],
          count["skipped"], count["corrupt"], first, last, bad }' "$log")
  [ "$bad" = 0 ] || fail "$label: $bad malformed frame log lines"
  [ $((log_delivered + log_corrupt)) = "$delivered" ] ||
    fail "$label: the log has $((log_delivered + log_corrupt)) delivered lines, the total $delivered"
  [ "$log_empty" = "$empty" ] || fail "$label: the log has $log_empty empty lines, the total $empty"
  [ "$log_lost" = "$lost" ] || fail "$label: the log has $log_lost lost lines, the total $lost"
  [ "$log_skipped" = "$skipped" ] || fail "$label: the log has $log_skipped skipped, the total $skipped"
  [ "$log_corrupt" = "$corrupt" ] || fail "$label: the log has $log_corrupt corrupt, the total $corrupt"
  SPAN=$((last - first + 1))
  [ $((delivered + skipped + lost)) = "$SPAN" ] ||
    fail "$label: delivered $delivered + skipped $skipped + lost $lost is not the span $SPAN"
  LOST=$lost
  expect_in "$label" err "frame-log: $((log_delivered + log_empty + log_lost + log_skipped + log_corrupt)) lines written, 0 not written"

  # The report: well-formed SVG whose numbers are the total line's.
  xmllint --noout "$svg" || fail "$label: the report is not well-formed XML"
  local key
  for key in delivered lost skipped corrupt empty; do
    grep -qF ">$key $(value "$total" "$key")<" "$svg" || fail "$label: the report does not show $key $(value "$total" "$key")"
  done
  grep -qF "${total#stats: total }" <(xmllint --xpath 'string(/)' "$svg" 2>/dev/null | tr -s ' \n' ' ') ||
    grep -qF "interval_p99_ms=$(value "$total" interval_p99_ms)" "$svg" ||
    fail "$label: the report does not hold the total line's figures"
  rsvg-convert "$svg" -o "$OUT/$label.png" || fail "$label: rsvg-convert cannot render the report"
  local spread
  spread=$(convert "$OUT/$label.png" -colorspace gray -format '%[fx:standard_deviation]' info:)
  awk -v s="$spread" 'BEGIN { exit !(s > 0.05) }' || fail "$label: the rendered report is blank ($spread)"
  ls "$OUT"/.*.part >/dev/null 2>&1 && fail "$label: a part file was left behind"
  return 0
}

# --- Reads dropped every fifth time: each took its frame's number with it.
script=$(write_script drop.script "${SMALL[@]}" "key c" "frames 300" "close")
# Paced, fast enough to be quick: an unpaced sim on a machine whose script
# thread waits for a core runs on for thousands of frames, more than the
# frame log's queue holds, and the log would then lack lines by design.
run drop --display=headless --camera=sim:fps=200:drop=5 --stats --frame-log="$OUT/drop.csv" \
  --report="$OUT/drop.svg" --script="$script"
expect_status drop 0
check_run drop
[ "$LOST" -gt 0 ] || fail "drop: no frame lost"

# --- The sensor loses every fifth frame before the driver sees it (when
# this build's launcher takes the setting).
if "$APP" --camera=sim:lose=5 --version >/dev/null 2>&1; then
  script=$(write_script lose.script "${SMALL[@]}" "key c" "frames 300" "close")
  run lose --display=headless --camera=sim:fps=200:lose=5 --stats --frame-log="$OUT/lose.csv" \
    --report="$OUT/lose.svg" --script="$script"
  expect_status lose 0
  check_run lose
  [ "$LOST" = $((SPAN / 5)) ] || fail "lose: $LOST lost of a span of $SPAN, not a fifth"
  # The driver saw every frame the sensor kept: no read came back empty.
  [ "$(value "$(grep '^stats: total ' "$OUT/lose.err")" empty)" = 0 ] || fail "lose: empty reads"
else
  echo "SKIP lose: this launcher does not take sim:lose=N"
fi

# --- A real browser shows the report: not blank, the counts there as text.
CHROMIUM=$(command -v chromium || command -v chromium-browser || true)
if [ -n "$CHROMIUM" ]; then
  flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
    --disable-component-update --disable-sync --user-data-dir="$OUT/chromium-profile")
  [ "$(id -u)" = 0 ] && flags+=(--no-sandbox)
  timeout 60 "$CHROMIUM" "${flags[@]}" --window-size=960,990 --screenshot="$OUT/browser.png" \
    "file://$OUT/drop.svg" >"$OUT/browser.log" 2>&1 || { cat "$OUT/browser.log" >&2; fail "chromium could not show the report"; }
  spread=$(convert "$OUT/browser.png" -colorspace gray -format '%[fx:standard_deviation]' info:)
  awk -v s="$spread" 'BEGIN { exit !(s > 0.05) }' || fail "the browser's screenshot of the report is blank ($spread)"
  timeout 60 "$CHROMIUM" "${flags[@]}" --dump-dom "file://$OUT/drop.svg" >"$OUT/browser.dom" 2>>"$OUT/browser.log" ||
    fail "chromium could not read the report"
  total=$(grep '^stats: total ' "$OUT/drop.err")
  grep -qF ">lost $(value "$total" lost)<" "$OUT/browser.dom" || fail "the browser's page has no 'lost' count"
  grep -qF ">empty $(value "$total" empty)<" "$OUT/browser.dom" || fail "the browser's page has no 'empty' count"
else
  echo "SKIP browser: chromium is not installed"
fi

# --- expect: each operator passes live and after the end; each fails with
# its line; a figure shown as "-" fails with the reason.
RAW="$OUT/frames.raw"
head -c $((88 * 72 * 2 * 3)) /dev/zero >"$RAW"
script=$(write_script pass.script "${SMALL[@]}" "key c" "frames 20" \
  "expect delivered >= 20" "expect lost == 0" "expect empty != 1" "expect skipped < 1" \
  "expect corrupt <= 0" "expect interval_ms >= 33" "expect interval_p50_ms > 30" \
  "close" \
  "expect delivered >= 20" "expect latency_p99_ms < 5000" "expect pictures >= 20" "expect lost == 0")
# Paced, so the sim's capture times are a frame time apart.
run pass --display=headless --camera=sim --script="$script"
expect_status pass 0

# label | camera | last lines (after the 88x72 steps, capture and 10 frames) | message
while IFS='|' read -r label camera lines message; do
  [ -n "$label" ] && [ "${label:0:1}" != "#" ] || continue
  IFS='~' read -r -a extra <<<"$lines"
  script=$(write_script "$label.script" "${SMALL[@]}" "key c" "frames 10" "${extra[@]}")
  run "$label" --display=headless --camera="$camera" --script="$script"
  expect_status "$label" 1
  expect_in "$label" err "$message"
done <<EOF
eq|sim:fps=0:drop=2|expect lost == 0|script:9: expected lost == 0, got
ne|sim:fps=0|expect lost != 0|script:9: expected lost != 0, got 0
lt|sim:fps=0|expect delivered < 5|script:9: expected delivered < 5, got
le|sim:fps=0|expect delivered <= 5|script:9: expected delivered <= 5, got
gt|sim:fps=0|expect empty > 0|script:9: expected empty > 0, got 0
ge|sim:fps=0|expect delivered >= 100000|script:9: expected delivered >= 100000, got
dash|raw:$RAW:88x72|expect interval_ms < 50|script:9: expected interval_ms < 50, but interval_ms is - (the camera gave no capture time to measure it from)
dash_total|raw:$RAW:88x72|close~expect latency_p99_ms < 50|script:10: expected latency_p99_ms < 50, but latency_p99_ms is -
after_end|sim:fps=0|close~expect delivered > 100000|script:10: expected delivered > 100000, got
EOF

# The outputs never overwrite another file of the run, and a report whose
# folder is missing is refused before the run starts.
script=$(write_script idle.script "sleep 0")
while IFS='|' read -r label arguments message; do
  [ -n "$label" ] || continue
  # shellcheck disable=SC2086 # the arguments are split on purpose
  run "$label" --display=headless --camera=null --script="$script" $arguments
  expect_status "$label" 2
  expect_in "$label" err "$message"
done <<EOF
log_is_script|--frame-log=$script|csi_app: --frame-log=$script: the same file as --script; give the frame log a file of its own
log_is_camera|--camera=raw:$RAW --frame-log=$RAW|the same file as the camera's file
report_is_log|--frame-log=$OUT/same.svg --report=$OUT/same.svg|csi_app: --report=$OUT/same.svg: the same file as --frame-log
report_folder|--report=$OUT/missing/run.svg|csi_app: --report=$OUT/missing/run.svg: cannot use the folder $OUT/missing: No such file or directory
EOF
[ "$(stat -c %s "$RAW")" = $((88 * 72 * 2 * 3)) ] || fail "the camera's file was written to"

# A run whose camera delivered nothing says so.
script=$(write_script silent.script "key c" "sleep 200" "close")
run silent --display=headless --camera=null --script="$script"
expect_status silent 0
expect_in silent err "csi_app: the camera delivered no frame in this run"
echo "PASS"
