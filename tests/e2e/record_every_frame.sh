# --record from a source that is not live (the unpaced sim) keeps every
# frame: the writer holds the reads back rather than miss one. 1,500 frames
# at 88x72 and at 1280x1024: as many files as frames delivered, none not
# written, each file exactly the frame the sensor made (the sim's pattern
# moved down by its frame number).
. "$(dirname "$0")/lib/e2e.bash" "$@"
need python3

# value LINE KEY: the value after KEY= in a figures line.
value() {
  sed -E "s/.* $2=([^ ]+).*/\1/" <<<"$1"
}

# record LABEL WIDTH HEIGHT STEPS...: 1,500 frames recorded after the size steps.
record() {
  local label=$1 width=$2 height=$3
  shift 3
  mkdir -p "$OUT/$label"
  run "$label" --display=headless --camera=sim:fps=0 --stats --record="$OUT/$label/f-#.yuv" \
    --script="$(write_script "$label.script" "$@" "key c" "frames 1500" "key s" "close")"
  expect_status "$label" 0
  local total delivered files
  total=$(grep '^stats: total ' "$OUT/$label.err") || fail "$label: no total line"
  delivered=$(value "$total" delivered)
  [ "$(value "$total" size)" = "${width}x$height" ] || fail "$label: $total"
  [ "$delivered" -ge 1500 ] || fail "$label: $delivered frames delivered"
  [ "$(value "$total" not_written)" = 0 ] || fail "$label: frames not written: $total"
  expect_in "$label" err "record: $delivered frames written, 0 not written"
  files=$(find "$OUT/$label" -name 'f-*.yuv' | wc -l)
  [ "$files" = "$delivered" ] || fail "$label: $files files for $delivered frames"
  # Frame n is frame 0 moved down by n steps of height/32 rows (at least
  # one), wrapping; checked for every file at 88x72, every 50th at full size.
  python3 - "$OUT/$label" "$width" "$height" "$delivered" <<'PY' || fail "$label: a file is not its frame"
import os, sys
folder, width, height, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
row = width * 2
step = max(1, height // 32)
first = open(os.path.join(folder, "f-000000.yuv"), "rb").read()
assert len(first) == row * height, len(first)
every = 1 if width * height < 100000 else 50
for n in range(0, count, every):
    data = open(os.path.join(folder, "f-%06d.yuv" % n), "rb").read()
    shift = (n * step) % height
    # Row r of frame n is row (r + shift) of the pattern, row r of frame 0.
    expected = first[shift * row:] + first[:shift * row]
    if data != expected:
        print("frame %d differs (%d bytes)" % (n, len(data)), file=sys.stderr)
        sys.exit(1)
PY
  rm -rf "${OUT:?}/$label"
}

record small 88 72 "key /" "key /" "key /" "key /" "key /" "key /"
record large 1280 1024
echo "PASS"
