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
timeout 10 chromium --headless "${sandbox[@]}" --disable-gpu --no-first-run --user-data-dir="$profile" \
  --window-size=1100,800 --screenshot="$OUT/page.png" "$URL" >"$OUT/chromium.log" 2>&1 || {
  cat "$OUT/chromium.log" >&2
  fail "chromium --screenshot did not return within 10 s (status $?)"
}
test -s "$OUT/page.png" || fail "chromium wrote no screenshot"
# The picture's place on the page: its left edge 16 px in, below the
# header; the middle of each of the first four bars the 640 x 480 screen
# shows (grey, yellow, cyan, green), whatever the fonts move by a few pixels.
bars=""
for x in 96 256 416 576; do
  bars="$bars $(pixel "$OUT/page.png" "$x" 300)"
done
read -r grey yellow cyan green <<<"$bars"
bright() { [ "$1" -gt 140 ]; }
dim() { [ "$1" -lt 90 ]; }
IFS=, read -r r g b <<<"$grey" && bright "$r" && bright "$g" && bright "$b" &&
  IFS=, read -r r g b <<<"$yellow" && bright "$r" && bright "$g" && dim "$b" &&
  IFS=, read -r r g b <<<"$cyan" && dim "$r" && bright "$g" && bright "$b" &&
  IFS=, read -r r g b <<<"$green" && dim "$r" && bright "$g" && dim "$b" ||
  fail "the screenshot does not show the bars where the picture is:$bars ($OUT/page.png)"
echo "PASS ($((SECONDS - start)) s)"
stop_viewer "$VIEWER_PID" shot
