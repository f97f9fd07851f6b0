# The real SDL window under Xvfb, resized with xdotool to whole multiples of
# the screen and to sizes that are not, and a screen larger than the X
# display: a press at each button's middle, as the window shows it, presses
# that button and no other; a click on the border does nothing; and each
# button does its action. The screen surface is read through the script's
# own screenshots, which the test asks for on standard input.
. "$(dirname "$0")/lib/e2e.bash" "$@"
run_under_xvfb "1920x1440x24 -nolisten tcp"
need xdotool convert

DISPLAY_WIDTH=1920
DISPLAY_HEIGHT=1440
# The strip: name, left, width (screen points), all 2..22 high.
BUTTONS=("capture 0 55" "stop 60 40" "shot 105 40" "Quit 150 40" "+ 205 15" "- 220 15" "RGB 250 50" "YUV 300 50")
FACE_RAISED=198,198,198
FACE_PRESSED=132,132,132
STRIP_BOTTOM=25

# start LABEL SCREEN [ARG]...: csi_app in the window on the simulated camera,
# reading its script from a pipe held open on descriptor 3.
start() {
  LABEL=$1
  SW=${2%x*}
  SH=${2#*x}
  DEBUG="$OUT/$LABEL.debug"
  SHOTS=0
  rm -f "$OUT/$LABEL.fifo"
  mkfifo "$OUT/$LABEL.fifo"
  SDL_VIDEODRIVER=x11 timeout --kill-after=5 "$RUN_BOUND_S" "$APP" --display=sdl --screen="$2" --camera=sim \
    --debug="$DEBUG" --script=- "${@:3}" <"$OUT/$LABEL.fifo" >"$OUT/$LABEL.out" 2>"$OUT/$LABEL.err" &
  APP_PID=$!
  exec 3>"$OUT/$LABEL.fifo"
  trap 'kill -KILL $APP_PID 2>/dev/null' EXIT
  WID=$(timeout "$AWAIT_BOUND_S" xdotool search --sync --name '^CSI_APP($| - )' | head -1)
  [ -n "$WID" ] || { cat "$OUT/$LABEL.err" >&2; fail "$LABEL: no window titled CSI_APP appeared"; }
}

# Waits, bounded, until FILE holds COUNT lines with TEXT.
await_lines() {  # FILE TEXT COUNT
  local tries=0 seen
  while seen=$(grep -cF -- "$2" "$1" 2>/dev/null); [ "${seen:-0}" -lt "$3" ]; do
    kill -0 $APP_PID 2>/dev/null || fail "$LABEL: csi_app ended while waiting for '$2'"
    tries=$((tries + 1))
    [ $tries -le 400 ] || fail "$LABEL: '$2' did not reach $3 lines in $1"
    sleep 0.025
  done
}

# A screenshot of the screen surface, complete once its marker key is logged.
screen_shot() {
  SHOTS=$((SHOTS + 1))
  SHOT="$OUT/$LABEL.$SHOTS.png"
  printf 'screenshot %s\nkey 0x7C\n' "$SHOT" >&3
  await_lines "$DEBUG" "Pressed key 0x7c" $SHOTS
}

# Polls screenshots until CHECK (given the screenshot) holds; bounded.
await_screen() {  # WHAT CHECK [ARG]...
  local what=$1 tries=0
  shift
  until screen_shot && "$@" "$SHOT"; do
    tries=$((tries + 1))
    [ $tries -le 100 ] || fail "$LABEL: $what never showed ($*; last $SHOT)"
    sleep 0.02
  done
}

# The picture's place in a window of W x H, as the display fits it.
fit() {  # W H
  WW=$1
  WH=$2
  if [ $((WW * SH)) -le $((WH * SW)) ]; then
    FW=$WW
    FH=$(((SH * WW + SW / 2) / SW))
  else
    FH=$WH
    FW=$(((SW * WH + SH / 2) / SH))
  fi
  FL=$(((WW - FW) / 2))
  FT=$(((WH - FH) / 2))
}
# The window point in the middle of what shows screen point X (or Y).
wx() { echo $((FL + ((2 * $1 + 1) * FW) / (2 * SW))); }
wy() { echo $((FT + ((2 * $1 + 1) * FH) / (2 * SH))); }

# Resizes the window and waits until the X server has done it.
resize() {  # W H
  xdotool windowmove "$WID" 0 0
  xdotool windowsize "$WID" "$1" "$2"
  local tries=0
  until eval "$(xdotool getwindowgeometry --shell "$WID")" && [ "$WIDTH" = "$1" ] && [ "$HEIGHT" = "$2" ]; do
    tries=$((tries + 1))
    [ $tries -le 200 ] || fail "$LABEL: the window did not become $1x$2"
    sleep 0.02
  done
  fit "$1" "$2"
}

# Which buttons look pressed in a screenshot: their names, space-separated.
pressed_buttons() {  # PNG
  local format="" entry name left width
  for entry in "${BUTTONS[@]}"; do
    read -r name left width <<<"$entry"
    format+="%[fx:round(255*p{$((left + 3)),4}.r)],%[fx:round(255*p{$((left + 3)),4}.g)],%[fx:round(255*p{$((left + 3)),4}.b)] "
  done
  local faces
  read -r -a faces <<<"$(convert "$1" -format "$format" info:)"
  local index=0 pressed=""
  for entry in "${BUTTONS[@]}"; do
    read -r name left width <<<"$entry"
    case "${faces[$index]}" in
      "$FACE_PRESSED") pressed+="$name " ;;
      "$FACE_RAISED") ;;
      *) pressed+="?$name " ;;
    esac
    index=$((index + 1))
  done
  echo "${pressed% }"
}
pressed_is() {  # WANTED PNG
  [ "$(pressed_buttons "$2")" = "$1" ]
}

# The middle of button NAME, in window points.
button_point() {  # NAME
  local entry name left width
  for entry in "${BUTTONS[@]}"; do
    read -r name left width <<<"$entry"
    [ "$name" = "$1" ] && { echo "$(wx $((left + width / 2))) $(wy 12)"; return; }
  done
  fail "no button $1"
}

# Holds the mouse down on each button in turn: exactly that one looks
# pressed (so the one before was let go); letting go over the picture below
# the strip clicks nothing.
press_each_button() {
  local entry name left width point release
  release="$(wx $((SW / 2))) $(wy $((SH / 2)))"
  for entry in "${BUTTONS[@]}"; do
    read -r name left width <<<"$entry"
    point=$(button_point "$name")
    # shellcheck disable=SC2086
    xdotool mousemove --window "$WID" $point mousedown 1
    await_screen "$name pressed alone at $point in ${WW}x$WH" pressed_is "$name"
    # shellcheck disable=SC2086
    xdotool mousemove --window "$WID" $release mouseup 1
    # The next press finds this button raised again: it checks all of them.
  done
  await_screen "no button pressed after letting go of the last" pressed_is ""
}

click() {  # NAME
  # shellcheck disable=SC2046
  xdotool mousemove --window "$WID" $(button_point "$1") click 1
}

# Proves every click sent so far was handled: a press is, after them.
clicks_handled() {
  # shellcheck disable=SC2046
  xdotool mousemove --window "$WID" $(button_point stop) mousedown 1
  await_screen "a press after the clicks" pressed_is stop
  # shellcheck disable=SC2046
  xdotool mousemove --window "$WID" $(wx $((SW / 2))) $(wy $((SH / 2))) mouseup 1
  await_screen "the press let go" pressed_is ""
}

# What is drawn below the strip, as W x H: the bounding box of every pixel
# that is not black (the screen is black where nothing was drawn).
drawn_size() {  # PNG
  convert "$1" -crop "${SW}x$((SH - STRIP_BOTTOM))+0+$STRIP_BOTTOM" +repage -bordercolor black -border 1 \
    -format '%@' info: | sed 's/+.*//'
}
# A picture of W x H from the top-left corner over black.
picture_is() {  # W H PNG
  [ "$(drawn_size "$3")" = "$1x$2" ] &&
    [ "$(convert "$3" -crop "${SW}x$((SH - STRIP_BOTTOM))+0+$STRIP_BOTTOM" +repage -bordercolor black -border 1 \
      -format '%@' info: | sed 's/^[0-9]*x[0-9]*//')" = "+1+1" ]
}
right_of_640_drawn() {  # PNG
  local stats
  stats=$(region "$1" $((SW - 640)) 400 640 "$STRIP_BOTTOM")
  [ "${stats%% *}" != 0 ]
}

# Whether P (one frame by the current format) writes the RGB picture's line.
format_is() {  # RGB|YUV
  local before after
  before=$(grep -cF -- "-- Done paint picture" "$DEBUG")
  screen_shot  # everything before is handled
  printf 'key P\n' >&3
  screen_shot
  after=$(grep -cF -- "-- Done paint picture" "$DEBUG")
  case "$1" in
    RGB) [ "$after" -gt "$before" ] || fail "$LABEL: the format is not RGB (P wrote no RGB line)" ;;
    YUV) [ "$after" -eq "$before" ] || fail "$LABEL: the format is not YUV (P wrote an RGB line)" ;;
  esac
}

# Border clicks (when the fit leaves a border), then each button's action,
# from the start-up state (1280x1024, YUV, not capturing), then Quit.
border_and_actions() {
  if [ "$FL" -gt 0 ]; then
    # Left of capture and right of YUV at the strip's height.
    xdotool mousemove --window "$WID" $((FL / 2)) "$(wy 12)" click 1
    xdotool mousemove --window "$WID" $((FL + FW + (WW - FL - FW) / 2)) "$(wy 12)" click 1
  fi
  if [ "$FT" -gt 0 ]; then
    # Above Quit and capture.
    xdotool mousemove --window "$WID" "$(wx 170)" $((FT / 2)) click 1
    xdotool mousemove --window "$WID" "$(wx 27)" $((FT / 2)) click 1
  fi
  # Had a border click captured, the steps would be refused; had it quit,
  # nothing would answer.
  click -
  click -
  click shot
  await_screen "the 352x288 shot after - -" picture_is 352 288
  click +
  click shot
  await_screen "the 640x480 shot after +" picture_is 640 480
  click RGB
  clicks_handled
  format_is RGB
  local painted
  painted=$(grep -cF -- "-- Done paint picture" "$DEBUG")
  click capture
  await_lines "$DEBUG" "-- Done paint picture" $((painted + 5))
  # Steps are refused while capturing: + after stop takes effect only if
  # stop did, and the 1280x1024 shot then reaches right of x 640.
  click stop
  click +
  click shot
  await_screen "the 1280x1024 shot after stop and +" right_of_640_drawn
  click YUV
  clicks_handled
  format_is YUV
  click Quit
  wait $APP_PID
  STATUS=$?
  trap - EXIT
  exec 3>&-
  # Quit ended the viewer while its script (fd 3) was still open, so the
  # script did not run to its end: status 1, and the reason said.
  expect_status "$LABEL" 1
  expect_in "$LABEL" err "the program ended before the script did"
}

# A whole multiple, a window too wide (borders left and right), one too tall
# and narrower than the screen (borders above and below), sizes that are no
# multiple, and one smaller than the screen.
for size in 1600x1200 1000x700 700x900 1237x611; do
  start "resized_$size" 800x600
  resize "${size%x*}" "${size#*x}"
  press_each_button
  border_and_actions
done

# A screen larger than the X display: the window starts at the largest
# size that fits, wholly on the display, and every button works.
start larger 2400x1800
eval "$(xdotool getwindowgeometry --shell "$WID")"
[ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le $DISPLAY_WIDTH ] && [ $((Y + HEIGHT)) -le $DISPLAY_HEIGHT ] ||
  fail "larger: the window ${WIDTH}x$HEIGHT at $X,$Y is not wholly on the ${DISPLAY_WIDTH}x$DISPLAY_HEIGHT display"
[ "$WIDTH" = 1920 ] && [ "$HEIGHT" = 1440 ] || fail "larger: the window is ${WIDTH}x$HEIGHT, expected 1920x1440"
fit "$WIDTH" "$HEIGHT"
press_each_button
border_and_actions

# An explicit zoom too large for the display is reduced, with one line
# saying so: to the largest whole scale that fits, or, for a screen larger
# than the display, to the largest size that fits. A zoom that fits is taken
# as it is, silently.
while read -r label screen zoom size said; do
  start "$label" "$screen" --zoom="$zoom"
  eval "$(xdotool getwindowgeometry --shell "$WID")"
  [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le $DISPLAY_WIDTH ] && [ $((Y + HEIGHT)) -le $DISPLAY_HEIGHT ] ||
    fail "$label: the window ${WIDTH}x$HEIGHT at $X,$Y is not wholly on the ${DISPLAY_WIDTH}x$DISPLAY_HEIGHT display"
  [ "${WIDTH}x$HEIGHT" = "$size" ] || fail "$label: the window is ${WIDTH}x$HEIGHT, expected $size"
  if [ "$said" = said ]; then
    expect_in "$label" err "csi_app: --zoom=$zoom makes a"
    [ "$(grep -c -- '--zoom' "$OUT/$label.err")" -eq 1 ] || fail "$label: the reduced zoom was not said once"
  else
    expect_not_in "$label" err "--zoom"
  fi
  kill -TERM $APP_PID
  wait $APP_PID
  STATUS=$?
  trap - EXIT
  exec 3>&-
  expect_status "$label" 143
done <<ROWS
zoom_fits 640x480 2 1280x960 silent
zoom_reduced 800x600 3 1600x1200 said
zoom_screen_too_large 2400x1800 8 1920x1440 said
ROWS
echo "PASS"
