# Each thread of a run carries its own name on the host, as top -H and ps -L
# show it: the capture worker, the script, the figures, the recorder and the
# signal watcher, the output relays, while the main thread (the viewer's window) keeps the
# program's name, so that pgrep and killall still find it.
. "$(dirname "$0")/lib/e2e.bash" "$@"

FIFO="$OUT/script.fifo"
mkfifo "$FIFO"
mkdir -p "$OUT/frames"
# Standard error through a pipe and a debug file: both are written by relays.
timeout --kill-after=5 "$RUN_BOUND_S" "$APP" --display=headless --camera=sim:fps=0 --stats \
  --record="$OUT/frames/f-#.yuv" --debug="$OUT/debug.txt" --script="$FIFO" >"$OUT/run.out" \
  2> >(cat >"$OUT/run.err") &
pid=$!
exec 3>"$FIFO"
# Once the figures line is out, capture has run three frames and every
# thread of the run is there.
printf 'key C\nframes 3\nstats\n' >&3
stats_written() { grep -q '^stats: ' "$OUT/run.out"; }
await stats_written || { kill -KILL $pid; fail "no figures line after three frames"; }
app=$(pgrep -P $pid -x csi_app || echo $pid)  # timeout runs csi_app as its child
cat /proc/"$app"/task/*/comm | sort >"$OUT/names.txt"
printf 'close\n' >&3
exec 3>&-
wait $pid
STATUS=$?
expect_status run 0

# NAME COUNT: the recorder has two writers; standard error and the debug
# file one relay each.
for row in "csi_app 1" "csi-capture 1" "csi-script 1" "csi-figures 1" "csi-recorder 2" \
  "csi-signals 1" "csi-output 2"; do
  read -r name count <<<"$row"
  [ "$(grep -cx -- "$name" "$OUT/names.txt")" -eq "$count" ] ||
    fail "not $count threads named $name: $(tr '\n' ' ' <"$OUT/names.txt")"
done
echo "PASS"
