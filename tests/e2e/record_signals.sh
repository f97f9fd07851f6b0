# --record under signals and past its digits: after any signal sequence
# while frames are being written (one signal; a second of another kind 0 to
# 50 ms later) no part file is left and the summary is said once; a pattern
# whose digits run out stops the recording with one line, every name keeps
# its width, and the summary counts the rest as not written.
. "$(dirname "$0")/lib/e2e.bash" "$@"
need perl

status_of_signal() { echo $((128 + $(kill -l "$1"))); }
ended() { ! kill -0 "$1" 2>/dev/null; }
# At least N frame files in FOLDER: the recorder is busy.
frames_at_least() { [ "$(find "$1" -name 'f-*' | wc -l)" -ge "$2" ]; }

set -m
rows=0
# FIRST SECOND GAP_MS: SECOND empty for a single signal.
for sequence in "TERM" "INT" "HUP" "TERM INT 0" "TERM INT 10" "TERM INT 30" "TERM INT 50" \
  "INT TERM 20" "HUP TERM 40"; do
  read -r first second gap <<<"$sequence"
  label=sig_${first}_${second:-only}_${gap:-0}
  folder="$OUT/$label"
  mkdir -p "$folder"
  script=$(write_script "$label.script" "key C" "sleep 600000")
  "$APP" --display=headless --camera=sim:fps=0 --record="$folder/f-#.yuv" --script="$script" \
    >"$OUT/$label.out" 2>"$OUT/$label.err" &
  pid=$!
  await frames_at_least "$folder" 10 || {
    kill -KILL $pid
    fail "$label: the recording never started"
  }
  kill -"$first" $pid
  if [ -n "$second" ]; then
    # A gap in milliseconds between the two, as a user's second Ctrl+C.
    [ "$gap" -gt 0 ] && perl -e "select(undef, undef, undef, $gap / 1000)"
    kill -"$second" $pid 2>/dev/null
  fi
  await ended $pid || kill -KILL $pid
  wait $pid
  STATUS=$?
  wanted=" $(status_of_signal "$first") "
  [ -n "$second" ] && wanted+="$(status_of_signal "$second") "
  [[ "$wanted" == *" $STATUS "* ]] || {
    cat "$OUT/$label.err" >&2
    fail "$label: exit status $STATUS, expected one of$wanted"
  }
  parts=$(find "$folder" -name '*.part')
  [ -z "$parts" ] || fail "$label: part files were left: $parts"
  [ "$(grep -c '^record: .* frames written, .* not written$' "$OUT/$label.err")" -eq 1 ] || {
    cat "$OUT/$label.err" >&2
    fail "$label: the summary was not said exactly once"
  }
  # What the summary counts as written is there, whole, under its name.
  written=$(sed -nE 's/^record: ([0-9]+) frames written.*/\1/p' "$OUT/$label.err")
  [ "$(find "$folder" -name 'f-*.yuv' | wc -l)" -eq "$written" ] ||
    fail "$label: $written frames said written, $(find "$folder" -name 'f-*.yuv' | wc -l) there"
  rm -rf "$folder"
  rows=$((rows + 1))
done

# Digits that run out: two # give 00 to 99, then the recording stops.
label=outgrown
folder="$OUT/$label"
mkdir -p "$folder"
script=$(write_script "$label.script" "key /" "key C" "frames 130" "close")
run "$label" --display=headless --screen=320x240 --camera=sim:fps=0 --stats \
  --record="$folder/f-##.yuv" --script="$script"
expect_status "$label" 0
[ "$(grep -c 'outgrown the 2 digits' "$OUT/$label.err")" -eq 1 ] || {
  cat "$OUT/$label.err" >&2
  fail "$label: not one line for the numbers that ran out"
}
expect_in "$label" err "recording stopped at frame 100"
names=$(find "$folder" -name 'f-*' -printf '%f\n' | sort)
[ -z "$(grep -vE '^f-[0-9]{2}\.yuv$' <<<"$names")" ] || fail "$label: a name outgrew its width: $names"
delivered=$(sed -nE 's/^stats: total .* delivered=([0-9]+) .*/\1/p' "$OUT/$label.err")
written=$(sed -nE 's/^record: ([0-9]+) frames written, ([0-9]+) not written$/\1/p' "$OUT/$label.err")
not_written=$(sed -nE 's/^record: ([0-9]+) frames written, ([0-9]+) not written$/\2/p' "$OUT/$label.err")
[ $((written + not_written)) -eq "$delivered" ] ||
  fail "$label: $written written and $not_written not written of $delivered delivered"
[ "$not_written" -ge $((delivered - 100)) ] || fail "$label: frames past 99 were counted as written"
rows=$((rows + 1))
echo "PASS ($rows rows)"
