# --record into a full file system and into a folder that cannot be written:
# the viewer goes on, the first failure is one line, the summary counts
# every frame, and no partial file is left behind.
. "$(dirname "$0")/lib/e2e.bash" "$@"

# value LINE KEY: the number after KEY= in a figures line.
value() {
  sed -E "s/.* $2=([^ ]+).*/\1/" <<<"$1"
}

MOUNTED=()
cleanup() {
  for folder in "${MOUNTED[@]}"; do umount "$folder" 2>/dev/null; done
}
trap cleanup EXIT

# mount_tmpfs FOLDER OPTIONS: a tmpfs of its own, or false when this
# machine does not allow it (not root, or no mount in this container).
mount_tmpfs() {
  mkdir -p "$1"
  [ "$(id -u)" = 0 ] && mount -t tmpfs -o "$2" tmpfs "$1" 2>/dev/null || return 1
  MOUNTED+=("$1")
}

# record_run LABEL FOLDER: 640x480 capture for 30 frames at the sim's 30 fps
# (a writer that cannot fall behind, so every failure is a failed write), then P and a
# screenshot (the viewer went on), recording into FOLDER. Sets TOTAL and
# DELIVERED.
record_run() {
  local script
  script=$(write_script "$1.script" "key /" "key c" "frames 30" "key s" "key p" "screenshot $OUT/$1.png" "close")
  run "$1" --display=headless --camera=sim --stats --record="$2/frame-#.yuv" --script="$script"
  expect_status "$1" 0
  [ -s "$OUT/$1.png" ] || fail "$1: the viewer did not go on to the screenshot"
  TOTAL=$(grep '^stats: total ' "$OUT/$1.err")
  DELIVERED=$(value "$TOTAL" delivered)
  [ "$DELIVERED" -ge 31 ] || fail "$1: fewer than 31 frames delivered: $TOTAL"
  local partial
  partial=$(find "$2" -name '*.part')
  [ -z "$partial" ] || fail "$1: a partial file was left: $partial"
}

# expect_failure_lines LABEL WRITTEN CAUSE: one line for the first failure,
# naming CAUSE, and the summary with every other frame not written.
expect_failure_lines() {
  local lines
  lines=$(grep -c '^record: frame .* not written: ' "$OUT/$1.err")
  [ "$lines" = 1 ] || fail "$1: $lines failure lines, expected one"
  expect_in "$1" err "$3"
  expect_in "$1" err "record: $2 frames written, $((DELIVERED - $2)) not written"
  [ "$(find "$OUT/$1" -name 'frame-*.yuv' | wc -l)" = "$2" ] || fail "$1: not $2 frame files"
}

ran=0

# --- Full: a 1 MiB file system holds one 614,400-byte frame and no more.
if mount_tmpfs "$OUT/full" size=1m; then
  record_run full "$OUT/full"
  expect_failure_lines full 1 "No space left on device"
  # Frames are named by the sensor's numbers: on a busy machine one the
  # viewer could not take is skipped, so the first written and the first
  # refused need not be 0 and 1.
  written=$(find "$OUT/full" -name 'frame-*.yuv')
  [ "$(stat -c %s "$written")" = 614400 ] || fail "full: the written frame is not whole"
  grep -qE "^record: frame ([0-9]{6}) not written: cannot write '$OUT/full/frame-\1\.yuv\.part'" "$OUT/full.err" ||
    { cat "$OUT/full.err" >&2; fail "full: no line naming the first frame not written and its part file"; }
  ran=$((ran + 1))
else
  echo "note: cannot mount a small tmpfs here; the full file system case is left out"
fi

# --- Unwritable: a read-only file system when root (root writes anywhere
# else), otherwise a folder without write permission.
if mount_tmpfs "$OUT/readonly" ro,size=64k; then
  unwritable="$OUT/readonly"
  cause="Read-only file system"
elif [ "$(id -u)" != 0 ]; then
  unwritable="$OUT/readonly"
  chmod 555 "$unwritable"
  cause="Permission denied"
else
  unwritable=
fi
if [ -n "$unwritable" ]; then
  record_run readonly "$unwritable"
  expect_failure_lines readonly 0 "$cause"
  expect_in readonly err "record: frame 000000 not written: cannot create '$unwritable/frame-000000.yuv.part'"
  ran=$((ran + 1))
else
  echo "note: cannot make an unwritable folder here; that case is left out"
fi

[ $ran -gt 0 ] || skip "neither a small nor a read-only file system could be set up"
echo "PASS"
