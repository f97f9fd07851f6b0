# The SDL window's title under Xvfb, without --stats: CSI_APP until the first
# figures, then "CSI_APP - 1280x1024 YUV - F fps - E empty - L lost -
# latency M ms - cropped" once a second, the counts growing while capture
# runs; the 640x480 screen shows only part of the 1280x1024 picture, and the
# title says so once.
. "$(dirname "$0")/lib/e2e.bash" "$@"
run_under_xvfb "1280x1024x24"
need xdotool

TITLE='^CSI_APP - 1280x1024 YUV - ([0-9]+\.[0-9]) fps - ([0-9]+) empty - ([0-9]+) lost - latency ([0-9]+) ms - cropped$'

# Every other read of the sim delivers nothing, so the empty count grows; the
# frame each of them took is lost to the tool, and the sim stamps capture
# times, so the latency shows.
script=$(write_script title.script "key c")
SDL_VIDEODRIVER=x11 timeout --kill-after=5 "$RUN_BOUND_S" "$APP" --display=sdl --screen=640x480 \
  --camera=sim:drop=2 --script="$script" >"$OUT/title.out" 2>"$OUT/title.err" &
APP_PID=$!
trap 'kill -KILL $APP_PID 2>/dev/null' EXIT

# xdotool's search ignores case, so it also finds the SDL window before the
# main window has given it its title (csi_app).
WID=$(timeout "$AWAIT_BOUND_S" xdotool search --sync --name '^CSI_APP' | head -1)
[ -n "$WID" ] || { cat "$OUT/title.err" >&2; fail "no window titled CSI_APP appeared"; }
tries=0
first=$(xdotool getwindowname "$WID")
while [ "$first" = csi_app ] && [ $tries -lt 200 ]; do
  sleep 0.05
  tries=$((tries + 1))
  first=$(xdotool getwindowname "$WID")
done
[ "$first" = CSI_APP ] || [[ $first =~ $TITLE ]] || fail "the first title is '$first'"

# await_title EMPTY_ABOVE: polls the title until it shows the figures with
# more than EMPTY_ABOVE empty reads and a frame rate above zero; sets FPS and EMPTY.
await_title() {
  local tries=0 name
  while [ $tries -lt 200 ]; do
    name=$(xdotool getwindowname "$WID" 2>/dev/null)
    if [[ $name =~ $TITLE ]]; then
      FPS=${BASH_REMATCH[1]}
      EMPTY=${BASH_REMATCH[2]}
      LOST=${BASH_REMATCH[3]}
      [ "$EMPTY" -gt "$1" ] && [ "$FPS" != 0.0 ] && return 0
    fi
    tries=$((tries + 1))
    sleep 0.05
  done
  fail "the title never showed more than $1 empty reads with frames coming (last: '$name')"
}
await_title 0
earlier=$EMPTY
# The next second's figures.
await_title "$earlier"
# The sim cannot go faster than its 30 fps (the rate itself is checked in stats_counts).
awk -v f="$FPS" 'BEGIN { exit !(f <= 31.5) }' || fail "the title shows $FPS fps"
[ "$LOST" -gt 0 ] || fail "the title shows no lost frame with every other read dropped"
# Without --stats nothing goes to standard error.
expect_not_in title err "stats:"

kill -TERM $APP_PID
wait $APP_PID
STATUS=$?
trap - EXIT
expect_status title 143  # a signal ended it
echo "PASS"
