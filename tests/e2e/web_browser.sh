# The page in a real browser: headless Chromium from Debian, driven by
# chromedriver through python3-selenium (tests/web/browser_check.py). Before
# capture the picture carries its "capture stopped" band; with
# --http-control the page's buttons start capture, stop it and do what the
# tool's own buttons do; without it they are disabled, saying why.
. "$(dirname "$0")/lib/e2e.bash" "$@"
. "$(dirname "$0")/../web/web_e2e.bash"
need chromium chromedriver convert
/usr/bin/python3 -c 'import selenium' 2>/dev/null || skip "python3-selenium is not installed"
CHECK="$(dirname "$0")/../web/browser_check.py"
IDLE=$(write_script idle.script "sleep 600000")

for mode in look control; do
  control=()
  [ "$mode" = control ] && control=(--http-control)
  start_viewer "$mode" --display=headless --camera=sim "${control[@]}" --script="$IDLE"
  mkdir -p "$OUT/$mode"
  /usr/bin/python3 "$CHECK" "$URL" "$OUT/$mode" "$mode" >"$OUT/$mode.check" 2>&1 || {
    cat "$OUT/$mode.check" >&2
    fail "$mode: the page's checks failed (screenshots in $OUT/$mode)"
  }
  stop_viewer "$VIEWER_PID" "$mode"
done
echo "PASS"
