# A report that cannot be written fails the run: its folder removed during
# the run ends it with status 1 and the reason; a FIFO or a device named as
# the report is refused at start (status 2), as screenshots are, and nothing
# is written to it.
. "$(dirname "$0")/lib/e2e.bash" "$@"

# The folder goes while the run goes on; the script ends the run after.
label=folder_removed
mkdir -p "$OUT/gone"
rm -f "$OUT/$label.fifo" && mkfifo "$OUT/$label.fifo"
"$APP" --display=headless --camera=sim --script="$OUT/$label.fifo" --report="$OUT/gone/run.svg" \
  >"$OUT/$label.out" 2>"$OUT/$label.err" &
pid=$!
exec 3>"$OUT/$label.fifo"
printf 'key C\nframes 3\nscreenshot %s\n' "$OUT/$label.png" >&3
await test -e "$OUT/$label.png" || { kill -KILL $pid; fail "$label: the script never ran"; }
rm -rf "$OUT/gone"
printf 'close\n' >&3
exec 3>&-
wait $pid
STATUS=$?
expect_status $label 1
expect_in $label err "csi_app: --report=$OUT/gone/run.svg: cannot write: No such file or directory"
rows=1

# Not a file to write whole: refused before the run, nothing opened.
rm -f "$OUT/report.fifo.svg" && mkfifo "$OUT/report.fifo.svg"
ln -sf /dev/null "$OUT/null.svg"
for target in "$OUT/report.fifo.svg" "$OUT/null.svg"; do
  label=not_a_file_$rows
  run $label --display=headless --camera=sim --script=/dev/null --report="$target"
  expect_status $label 2
  expect_in $label err "--report=$target: not a regular file"
  rows=$((rows + 1))
done
[ -p "$OUT/report.fifo.svg" ] || fail "the FIFO named as the report was replaced"

# A report written: the source's ordinals read as words.
run words --display=headless --camera=sim:drop=2:lose=3 --report="$OUT/words.svg" \
  --script="$(write_script words.script "key C" "frames 3" "close")"
expect_status words 0
grep -qF 'every 2nd read dropped, every 3rd frame lost' "$OUT/words.svg" || fail "words: the ordinals are not words"
echo "PASS ($((rows + 1)) rows)"
