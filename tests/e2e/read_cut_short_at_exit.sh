# The program's end cuts short the read its capture worker is in: with a
# source whose next frame is seconds away, the run ends without it, and the
# total line counts that read as nothing (no read, no empty read, no lost
# frame), whether the window was closed or Q quit; live and pulled sources.
. "$(dirname "$0")/lib/e2e.bash" "$@"

# `frames 1` waits for one frame more than had come when it began; on a
# loaded machine the source's first frame, made as capture starts, can come
# before the command begins, and the row then waits for the next one and
# proves nothing. Such a row is run again, three times at most: an end that
# waited for the frame, or counted the cut read, fails every time.
for live in true false; do
  for ending in close "key Q"; do
    label="live-$live-${ending// /-}"
    script=$(write_script "$label.script" "key C" "frames 1" "$ending" \
      "expect reads == 1" "expect delivered == 1" "expect empty == 0" "expect lost == 0" \
      "expect skipped == 0")
    for attempt in 1 2 3; do
      # A frame every four seconds: the read after the first waits for the next.
      run "$label" --display=headless --stats \
        "--camera=gst:videotestsrc is-live=$live ! video/x-raw,framerate=1/4" --script="$script"
      [ "$STATUS" -ne 0 ] || break
      echo "$label: attempt $attempt: status $STATUS: $(grep '^stats: total ' "$OUT/$label.err")"
    done
    expect_status "$label" 0
    expect_in "$label" err "stats: total"
  done
done
echo PASS
