# A long generated script through the launcher: two thousand random button
# clicks and key presses (all but the two quits), waits for frames after each
# capture start, on the unpaced sim camera dropping every fifth read, then a
# YUV capture, a screenshot and a close. The run must end by itself with status 0 and write
# nothing to standard error but the tool's own debug lines.
. "$(dirname "$0")/lib/e2e.bash" "$@"
need convert

SOAK_ACTIONS=2000
RANDOM=4242  # the same script every run

# Each row: a script line, and whether a capture may start from it.
ACTIONS=(
  "click 27 12|starts"   # capture
  "click 80 12|"         # stop
  "click 125 12|"        # shot
  "click 212 12|"        # +
  "click 227 12|"        # -
  "click 275 12|"        # RGB
  "click 325 12|"        # YUV
  "key C|starts"
  "key P|"
  "key S|"
  "key /|"
  "key ]|"
  "key A|"               # a key the tool does not know
)

lines=()
for ((done = 0; done < SOAK_ACTIONS; done++)); do
  IFS='|' read -r line starts <<<"${ACTIONS[RANDOM % ${#ACTIONS[@]}]}"
  lines+=("$line")
  # A start, or a capture already running: frames come either way.
  [ -n "$starts" ] && lines+=("frames $((RANDOM % 5 + 1))")
done
# Last a YUV capture on the UI thread, which is never black, fill or not.
lines+=("key C" "frames 10" "key S" "click 325 12" "key P" "screenshot $OUT/last.png" "close")
script=$(write_script soak.script "${lines[@]}")

run soak --display=headless --screen=400x300 --camera=sim:fps=0:drop=5 --debug --script="$script"
expect_status soak 0
# The tool's debug lines only (each ends in CR LF): a key's, or an RGB picture's.
others=$(tr -d '\r' <"$OUT/soak.err" | grep -cvE '^(Pressed key 0x[0-9a-f]+|-- Done paint picture )$')
if [ "$others" -ne 0 ]; then
  tr -d '\r' <"$OUT/soak.err" | grep -vE '^(Pressed key 0x[0-9a-f]+|-- Done paint picture )$' | head -20 >&2
  fail "soak: standard error holds $others lines besides the tool's debug lines"
fi
expect_in soak err "Pressed key 0x43"
expect_size "$OUT/last.png" 400 300
expect_not_black "$OUT/last.png" 400 275 0 25
echo "PASS ($SOAK_ACTIONS actions)"
