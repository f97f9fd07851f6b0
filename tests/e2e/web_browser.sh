# The page in a real browser: headless Chromium from Debian, driven by
# chromedriver through python3-selenium (tests/web/browser_check.py). The
# picture shows the bars, the figures change each second, and with
# --http-control a click on the picture over the stop button stops capture.
. "$(dirname "$0")/lib/e2e.bash" "$@"
. "$(dirname "$0")/../web/web_e2e.bash"
need chromium chromedriver convert
/usr/bin/python3 -c 'import selenium' 2>/dev/null || skip "python3-selenium is not installed"
CHECK="$(dirname "$0")/../web/browser_check.py"
# The stop button's centre on the screen (the control strip's layout).
STOP_X=80 STOP_Y=12

start_viewer look --display=headless --camera=sim --script="$(capture_script look)"
mkdir -p "$OUT/look"
/usr/bin/python3 "$CHECK" "$URL" "$OUT/look" "$STOP_X" "$STOP_Y" >"$OUT/look.check" 2>&1 || {
  cat "$OUT/look.check" >&2
  fail "look: the page's checks failed (screenshots in $OUT/look)"
}
stop_viewer "$VIEWER_PID" look

start_viewer control --display=headless --camera=sim --http-control --script="$(capture_script control)"
mkdir -p "$OUT/control"
/usr/bin/python3 "$CHECK" "$URL" "$OUT/control" "$STOP_X" "$STOP_Y" control >"$OUT/control.check" 2>&1 || {
  cat "$OUT/control.check" >&2
  fail "control: the page's checks failed (screenshots in $OUT/control)"
}
stop_viewer "$VIEWER_PID" control
echo "PASS"
