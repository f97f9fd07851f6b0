# --log-format=json: every line the launcher writes on standard error in a
# run with a stream that ends and comes back, a recorder that cannot write a
# frame and a failed expect is one JSON object with a time, a level, a kind
# and its fields, as jq reads it; the figures lines keep their numbers typed.
. "$(dirname "$0")/lib/e2e.bash" "$@"
need jq gst-launch-1.0

# A frame's name taken by a folder: that frame cannot be written.
mkdir -p "$OUT/record/frame-000002.yuv"
script=$(write_script json.script "key c" "frames 40" "expect lost < 0")
run json --display=headless --camera='gst:videotestsrc num-buffers=10 is-live=true' --debug=none \
  --stats --log-format=json --record="$OUT/record/frame-#.yuv" --script="$script"
expect_status json 1
[ -s "$OUT/json.err" ] || fail "json: nothing on standard error"
line=0
while IFS= read -r text; do
  line=$((line + 1))
  jq -e '(.time | test("^[0-9-]{10}T[0-9:.]+Z$")) and (.level | IN("info", "warning", "error")) and
    (.kind | type == "string") and (.message | type == "string")' >/dev/null 2>&1 <<<"$text" ||
    fail "json: line $line of standard error is not a log object: $text"
done <"$OUT/json.err"
# kind_line KIND FILTER: a line of that kind for which the jq filter holds.
kind_line() {
  jq -e -s --arg kind "$1" "[.[] | select(.kind == \$kind) | select($2)] | length > 0" "$OUT/json.err" >/dev/null ||
    { cat "$OUT/json.err" >&2; fail "json: no $1 line where $2"; }
}
kind_line "gst camera" '.message | startswith("stream lost")'
kind_line "gst camera" '.message == "stream back" and .level == "info"'
kind_line record '.level == "error" and (.message | contains("frame 000002 not written"))'
kind_line script '.line == 3 and .level == "error" and (.message | startswith("expected lost < 0, got "))'
kind_line stats '.message == "total" and (.fields.lost | type == "number") and (.fields.size | type == "string")'
kind_line stats '.message == "" and (.fields.fps | type == "number")'

# The text format stays as it was.
run text --display=headless --camera=sim --debug=none --stats --script="$script"
expect_status text 1
expect_in text err "script:3: expected lost < 0, got 0"
grep -q '^stats: total ' "$OUT/text.err" || fail "text: no total line"
echo "PASS"
