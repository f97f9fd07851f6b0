# The verdicts a machine reads: a failing and a passing script each give
# JUnit XML that xmllint and junitparser read with the right counts, a JSON
# summary whose every key jq finds with its type (unknown null), and a
# report that xmllint, rsvg-convert and Chromium take, whose header names
# the verdict and each expectation. Passwords in the source never show.
. "$(dirname "$0")/lib/e2e.bash" "$@"
need xmllint rsvg-convert jq python3
# Debian's junitparser is for Debian's python3, which another python3 on
# the PATH may hide.
JUNIT_PYTHON=
for candidate in python3 /usr/bin/python3; do
  if "$candidate" -c 'import junitparser' 2>/dev/null; then
    JUNIT_PYTHON=$candidate
    break
  fi
done
[ -n "$JUNIT_PYTHON" ] || skip "python3-junitparser is not installed"

# junit_counts FILE: "TESTS FAILURES" of its one suite, as junitparser reads them.
junit_counts() {
  "$JUNIT_PYTHON" - "$1" <<'PY'
import sys
from junitparser import JUnitXml, Failure
xml = JUnitXml.fromfile(sys.argv[1])
suites = list(xml)
assert len(suites) == 1, "one suite for the run"
suite = suites[0]
failed = sum(1 for case in suite if any(isinstance(r, Failure) for r in case.result))
assert failed == suite.failures, "the failures attribute counts the failed cases"
print(suite.tests, suite.failures)
PY
}

# --- A failing run: one expectation met, one not.
script=$(write_script fail.script "key c" "frames 30" "expect delivered >= 30" "expect lost == 0" \
  "key s" "close")
run fail --display=headless --camera=sim:lose=5 --debug=none --script="$script" \
  --junit="$OUT/fail.xml" --summary="$OUT/fail.json" --report="$OUT/fail.svg"
expect_status fail 1
expect_in fail err "script:4: expected lost == 0, got"
xmllint --noout "$OUT/fail.xml" || fail "fail: the JUnit file is not well-formed XML"
[ "$(junit_counts "$OUT/fail.xml")" = "3 2" ] ||
  fail "fail: junitparser counts '$(junit_counts "$OUT/fail.xml")', expected 3 cases and 2 failures"
"$JUNIT_PYTHON" - "$OUT/fail.xml" <<'PY' || fail "fail: the failed expect is not a failure with its message"
import sys
from junitparser import JUnitXml, Failure
suite = list(JUnitXml.fromfile(sys.argv[1]))[0]
cases = {case.name: case for case in suite}
lost = cases["line 4: lost == 0"]
failure = [r for r in lost.result if isinstance(r, Failure)][0]
assert failure.message.startswith("expected lost == 0, got "), failure.message
assert not cases["line 3: delivered >= 30"].result, "the met expect passed"
run = cases["exit status 1"]
assert [r for r in run.result if isinstance(r, Failure)], "the run itself failed"
assert suite.timestamp and float(suite.time) > 0, (suite.timestamp, suite.time)
PY

# Every key of the summary with its type.
jq -e '
  (.version | type == "string") and (.command_line | startswith("csi_app ")) and
  (.start_time | test("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+Z$")) and (.end_time | type == "string") and
  (.seconds | type == "number") and (.source == "sim") and (.verdict == "fail") and
  (.exit_status == 1) and (.exit_message | startswith("script:4: expected lost == 0")) and
  (.totals.lost | type == "number") and (.totals.lost > 0) and (.totals.delivered >= 30) and
  ([.totals | to_entries[] | select(.key != "size" and .key != "format") |
    (.value == null or (.value | type) == "number")] | all) and
  (.totals.size | test("^[0-9]+x[0-9]+$")) and
  (.picture | type == "object") and (.probe | type == "object") and
  (.sweep | type == "array") and (.cycles | type == "array") and
  (.expectations | length == 2) and
  (.expectations[0] | .passed == true and .message == null and .got >= 30 and .line == 3) and
  (.expectations[1] | .passed == false and .figure == "lost" and (.got | type == "number") and
    (.message | startswith("expected lost == 0, got ")))' "$OUT/fail.json" >/dev/null ||
  { cat "$OUT/fail.json" >&2; fail "fail: the summary does not hold every key with its type"; }

xmllint --noout "$OUT/fail.svg" || fail "fail: the report is not well-formed XML"
rsvg-convert "$OUT/fail.svg" -o "$OUT/fail.png" || fail "fail: rsvg-convert cannot render the report"
grep -qF '>FAIL<' "$OUT/fail.svg" || fail "fail: the report's header does not say FAIL"
grep -qF 'line 4: lost == 0 (got ' "$OUT/fail.svg" || fail "fail: the report does not show the failed expect"
grep -qF 'line 3: delivered &gt;= 30 (got ' "$OUT/fail.svg" || fail "fail: the report does not show the met expect"
grep -qF '>exit status 1<' "$OUT/fail.svg" || fail "fail: the report does not show the exit status"

# --- A passing run of a camera with no capture time to measure: unknown is null.
script=$(write_script pass.script "key c" "sleep 300" "expect delivered == 0" "key s")
run pass --display=headless --camera=null --debug=none --script="$script" \
  --junit="$OUT/pass.xml" --summary="$OUT/pass.json" --report="$OUT/pass.svg"
expect_status pass 0
[ "$(junit_counts "$OUT/pass.xml")" = "2 0" ] || fail "pass: junitparser counts '$(junit_counts "$OUT/pass.xml")'"
jq -e '.verdict == "pass" and .exit_status == 0 and .exit_message == null and
  .totals.interval_ms == null and .totals.latency_p99_ms == null and .totals.delivered == 0 and
  .expectations[0].passed == true' "$OUT/pass.json" >/dev/null ||
  { cat "$OUT/pass.json" >&2; fail "pass: the summary's verdict or its nulls are wrong"; }
grep -qF '>PASS<' "$OUT/pass.svg" || fail "pass: the report's header does not say PASS"
rsvg-convert "$OUT/pass.svg" -o "$OUT/pass.png" || fail "pass: rsvg-convert cannot render the report"

# --- Losses marked where they fell: each lost frame of the frame log has a
# mark in the report at the time of the frame that came after it, in both
# plots over time, and the legend names the cause.
script=$(write_script lose.script "key c" "frames 100" "key s")
run lose --display=headless --camera=sim:lose=40 --debug=none --script="$script" \
  --frame-log="$OUT/lose.csv" --report="$OUT/lose.svg"
expect_status lose 0
python3 - "$OUT/lose.csv" "$OUT/lose.svg" <<'PY' || fail "lose: the report's loss marks do not match the frame log"
import csv, re, sys
rows = list(csv.DictReader(open(sys.argv[1])))
# The time of the frame after each run of lost frames, in seconds of the run.
expected = []
for index, row in enumerate(rows):
    if row["outcome"] == "lost" and index + 1 < len(rows) and rows[index + 1]["capture_us"]:
        expected.append(int(rows[index + 1]["capture_us"]) / 1e6)
assert len(expected) >= 2, f"the run lost {len(expected)} times; the case shows nothing"
svg = open(sys.argv[2]).read()
marks = [float(t) for t in re.findall(r'class="missing-lost"[^>]*><title>\d+ lost at ([0-9.]+) s<', svg)]
assert len(marks) == 2 * len(expected), (marks, expected)  # both plots over time
for when in expected:
    near = [m for m in marks if abs(m - when) <= 0.1]
    assert len(near) == 2, f"no mark at {when:.3f} s: {marks}"
assert svg.count(">lost</text>") == 2, "the legend does not name the cause in each plot"
PY
rsvg-convert "$OUT/lose.svg" -o "$OUT/lose.png" || fail "lose: rsvg-convert cannot render the report"

# --- Headless Chromium renders the failing report with its verdict.
if command -v chromium >/dev/null 2>&1; then
  timeout 60 chromium --headless --no-sandbox --disable-gpu --dump-dom "file://$OUT/fail.svg" \
    >"$OUT/browser.dom" 2>"$OUT/browser.log" || { cat "$OUT/browser.log" >&2; fail "chromium could not read the report"; }
  grep -qF '>FAIL<' "$OUT/browser.dom" || fail "chromium's reading of the report has no FAIL"
fi

# --- A password in the source shows as *** in every verdict (the element's
# name is only somewhere to carry a URL through a source that starts), and
# the outputs refuse to overwrite each other.
if gst-inspect-1.0 videotestsrc >/dev/null 2>&1; then
  script=$(write_script secret.script "key c" "frames 3" "expect lost == 0" "close")
  run secret --display=headless --camera='gst:videotestsrc name=rtsp://admin:hunter2@cam/x' \
    --debug=none --script="$script" --junit="$OUT/secret.xml" --summary="$OUT/secret.json" \
    --report="$OUT/secret.svg"
  expect_status secret 0
  for file in "$OUT/secret.xml" "$OUT/secret.json" "$OUT/secret.svg"; do
    grep -qF 'admin:***@cam' "$file" || fail "secret: $file does not name the source with *** for its password"
    if grep -qF hunter2 "$file"; then
      fail "secret: the password shows in $file"
    fi
  done
fi
run same --display=headless --summary="$OUT/same.json" --frame-log="$OUT/same.json"
expect_status same 2
expect_in same err "--summary=$OUT/same.json: the same file as --frame-log"
echo "PASS"
