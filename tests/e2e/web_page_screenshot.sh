# A CI job's picture of the page: `chromium --headless --screenshot` of /
# returns within 10 s, since the page's load ends (its stream starts after
# it), and the screenshot holds the live picture: the bars, many colours
# where the picture sits.
. "$(dirname "$0")/lib/e2e.bash" "$@"
. "$(dirname "$0")/../web/web_e2e.bash"
need chromium convert
start_viewer shot --display=headless --camera=sim --script="$(capture_script shot)"
# The script starts capture after the server: the bars are on the screen once
# pictures come.
capturing() { [ "$(state_field "$URL" capturing)" = true ]; }
wait_until 20 capturing || fail "capture did not start within 20 s"
sandbox=()
[ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)  # Chromium refuses root with its sandbox
profile="$OUT/profile"
start=$SECONDS
timeout "$AWAIT_BOUND_S" chromium --headless "${sandbox[@]}" --disable-gpu --no-first-run --user-data-dir="$profile" \
  --window-size=1100,800 --screenshot="$OUT/page.png" "$URL" >"$OUT/chromium.log" 2>&1 || {
  cat "$OUT/chromium.log" >&2
  fail "chromium --screenshot did not return within 10 s (status $?)"
}
test -s "$OUT/page.png" || fail "chromium wrote no screenshot"
# The picture's place on the page: 16 px in, below the header, drawn at its
# 640x480; the first four of the 1280x1024 picture's eight bars (grey,
# yellow, cyan, green) fall in it, each in most rows (the grey band scrolls).
/usr/bin/python3 "$(dirname "$0")/../web/window_bars.py" "$OUT/page.png" 16 48 640 480 640 480 25 1280 \
  >"$OUT/bars.check" 2>&1 || fail "the screenshot does not show the picture: $(cat "$OUT/bars.check") ($OUT/page.png)"
echo "PASS ($((SECONDS - start)) s)"
stop_viewer "$VIEWER_PID" shot
