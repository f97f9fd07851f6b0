# The real SDL window under Xvfb: it appears with the main window's title,
# shows the strip over a black background, takes xdotool's keys and clicks
# (shown by the frames they lead to), and closing it as a window manager's
# close box does (WM_DELETE_WINDOW) ends the program with status 0.
. "$(dirname "$0")/lib/e2e.bash" "$@"
run_under_xvfb "1280x1024x24"
need xdotool import convert cc
[ -e /usr/include/X11/Xlib.h ] || skip "the libX11 headers are not installed"

build_close_window

# x11, not SDL's own choice: without a server SDL would fall back to a
# window nobody sees and the test would pass without one.
SDL_VIDEODRIVER=x11 timeout --kill-after=5 "$RUN_BOUND_S" "$APP" --display=sdl --screen=800x600 --camera=null --debug \
  >"$OUT/gui.out" 2>"$OUT/gui.err" &
APP_PID=$!
trap 'kill -KILL $APP_PID 2>/dev/null' EXIT

# After its first second the title carries the figures too.
WID=$(timeout "$AWAIT_BOUND_S" xdotool search --sync --name '^CSI_APP($| - )' | head -1)
[ -n "$WID" ] || { cat "$OUT/gui.err" >&2; fail "no window titled CSI_APP appeared"; }
eval "$(xdotool getwindowgeometry --shell "$WID")"
[ "$WIDTH" = 800 ] && [ "$HEIGHT" = 600 ] || fail "the window is ${WIDTH}x$HEIGHT, expected the screen's 800x600"

# Takes X screenshots into $OUT/LABEL.png until CHECK (a command given the
# screenshot) succeeds; bounded.
await_screen() {  # LABEL CHECK [ARG]...
  local label=$1 tries=0
  shift
  while [ $tries -lt 200 ]; do
    import -window root "$OUT/$label.png" 2>/dev/null && "$@" "$OUT/$label.png" && return 0
    tries=$((tries + 1))
    sleep 0.05
  done
  fail "$label: the window never showed what was expected ($*)"
}

# Window coordinates X Y have colour R,G,B.
window_pixel_is() {  # X Y R,G,B PNG
  [ "$(pixel "$4" $((X + $1)) $((Y + $2)))" = "$3" ]
}

# The capture button's face is drawn (not black) and the window below the
# strip is black.
strip_over_black() {  # PNG
  local face below
  face=$(region "$1" 55 20 "$X" $((Y + 2)))
  below=$(region "$1" 800 575 "$X" $((Y + 25)))
  [ "${face%% *}" != 0 ] && [ "${below%% *}" = 0 ]
}

await_screen first strip_over_black

# Down, down, up: 640x480. Then RGB and P: one frame of fill 10 copied as
# RGB, whose 5-bit channels 2, 16, 10 the window shows as SDL widens them.
xdotool key --window "$WID" slash slash bracketright
xdotool mousemove --window "$WID" 275 12 click 1
xdotool key --window "$WID" p
await_screen frame window_pixel_is 100 100 16,131,82
pixel_right=$(pixel "$OUT/frame.png" $((X + 700)) $((Y + 100)))
pixel_below=$(pixel "$OUT/frame.png" $((X + 100)) $((Y + 25 + 480 + 10)))
[ "$pixel_right" = 0,0,0 ] && [ "$pixel_below" = 0,0,0 ] ||
  fail "the frame is not 640x480 (right of it: $pixel_right, below it: $pixel_below)"
for line in "Pressed key 0xbf" "Pressed key 0xdd" "Pressed key 0x50" "-- Done paint picture"; do
  grep -qF -- "$line" "$OUT/gui.err" || fail "'$line' not in standard error"
done

# capture, stop, "-", shot by mouse: the worker paints 640x480 fill frames in
# RGB, the step waits for it and goes to 352x288, and the shot converts the
# top-left 352x288 of the buffer as YUV over them: the new picture ends at
# x 352 and y 25 + 288, and what lies beyond is the last worker frame.
new_size_shown() {  # PNG
  local inside right below edge_x edge_y
  inside=$(pixel "$1" $((X + 100)) $((Y + 100)))
  edge_x=$(pixel "$1" $((X + 351)) $((Y + 100)))
  edge_y=$(pixel "$1" $((X + 100)) $((Y + 25 + 287)))
  right=$(pixel "$1" $((X + 352)) $((Y + 100)))
  below=$(pixel "$1" $((X + 100)) $((Y + 25 + 288)))
  [ "$edge_x" = "$inside" ] && [ "$edge_y" = "$inside" ] && [ "$right" != "$inside" ] &&
    [ "$below" = "$right" ] && [ "$right" != 0,0,0 ]
}
xdotool mousemove --window "$WID" 20 12 click 1
xdotool mousemove --window "$WID" 75 12 click 1
xdotool mousemove --window "$WID" 227 12 click 1
xdotool mousemove --window "$WID" 120 12 click 1
await_screen shot new_size_shown

"$OUT/close_window" "$WID" || fail "the close helper failed"
wait $APP_PID
STATUS=$?
trap - EXIT
expect_status gui 0
echo "PASS"
