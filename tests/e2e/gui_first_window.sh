# The first window a new user sees: scripts/run.sh with no options on a
# 1280x1024 desktop. The screen fits the start-up frame and its buttons, the
# window is scaled to fit the desktop, and after capture a screenshot of it
# shows the whole bars pattern, all eight bars; the title says nothing of
# cropping. Quiet by default: no debug line on standard error.
. "$(dirname "$0")/lib/e2e.bash" "$@"
run_under_xvfb "1280x1024x24 -nolisten tcp"
need xdotool import convert
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
SCREEN_W=1280 SCREEN_H=1049 STRIP=25

CSI_APP="$APP" SDL_VIDEODRIVER=x11 timeout --kill-after=5 "$RUN_BOUND_S" "$ROOT/scripts/run.sh" \
  >"$OUT/run.out" 2>"$OUT/run.err" &
RUN_PID=$!
trap 'kill -KILL $RUN_PID 2>/dev/null' EXIT
WID=$(timeout "$AWAIT_BOUND_S" xdotool search --sync --name '^CSI_APP' | head -1)
[ -n "$WID" ] || { cat "$OUT/run.err" >&2; fail "no window titled CSI_APP appeared"; }
xdotool key --window "$WID" c

# Once the title shows the figures with frames coming, capture runs.
capturing() {
  TITLE=$(xdotool getwindowname "$WID" 2>/dev/null)
  [[ $TITLE =~ " - "([0-9]+\.[0-9])" fps" ]] && [ "${BASH_REMATCH[1]}" != 0.0 ]
}
tries=0
until capturing; do
  tries=$((tries + 1))
  [ $tries -le 400 ] || fail "capture never showed in the title (last: '$TITLE')"
  sleep 0.05
done
[[ $TITLE == *cropped* ]] && fail "the title says the picture is cropped: '$TITLE'"
[[ $TITLE == *1280x1024* ]] || fail "the title does not name the start-up frame: '$TITLE'"

eval "$(xdotool getwindowgeometry --shell "$WID")"
[ "$WIDTH" -le 1280 ] && [ "$HEIGHT" -le 1024 ] || fail "the window (${WIDTH}x$HEIGHT) is larger than the desktop"
import -window root "$OUT/window.png"
/usr/bin/python3 "$(dirname "$0")/../web/window_bars.py" "$OUT/window.png" "$X" "$Y" "$WIDTH" "$HEIGHT" \
  "$SCREEN_W" "$SCREEN_H" "$STRIP" >"$OUT/bars.check" 2>&1 || fail "$(cat "$OUT/bars.check") ($OUT/window.png)"

kill -TERM $RUN_PID
wait $RUN_PID
STATUS=$?
trap - EXIT
expect_status run 143
expect_not_in run err "Pressed key"
echo "PASS"
