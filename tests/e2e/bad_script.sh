# A bad script line or a failed command stops the run with
# "script:LINE: why" on standard error, closes the window, exit status 1;
# lines before it have run, lines after it have not.
. "$(dirname "$0")/lib/e2e.bash" "$@"

# Each row: label | the script's lines, separated by ';' | the message.
while IFS='|' read -r label lines wanted; do
  [ -n "$label" ] || continue
  IFS=';' read -r -a script_lines <<<"$lines"
  script=$(write_script "$label.script" "${script_lines[@]}")
  run "$label" --display=headless --script="$script"
  expect_status "$label" 1
  expect_in "$label" err "$wanted"
  [ "$(grep -c '^script:' "$OUT/$label.err")" -eq 1 ] || fail "$label: more than one script message"
done <<ROWS
unknown|# first;screenshot $OUT/before.png;jump 3;screenshot $OUT/after.png|script:3: unknown command 'jump'
click_outside|click 640 10|script:1: click: X must be 0..639, got '640'
click_missing|click 10|script:1: click: missing argument (usage: click X Y)
key_range|key 0x1FF|script:1: key: expected a letter, a digit, / [ ] or a code 1..254
frames_zero|frames 0|script:1: frames: N must be 1..100000, got '0'
sleep_long|sleep 600001|script:1: sleep: MS must be 0..600000, got '600001'
close_extra|close please|script:1: close: too many arguments
unwritable|sleep 0;screenshot $OUT/no/such/folder/x.png|script:2: screenshot: cannot write $OUT/no/such/folder/x.png: No such file or directory
ROWS
[ -e "$OUT/before.png" ] || fail "the line before the bad one did not run"
[ ! -e "$OUT/after.png" ] || fail "a line after the bad one ran"

# The same from standard input.
run stdin --display=headless --debug --script=- <<<$'key a\nclick 1 2 3'
expect_status stdin 1
expect_in stdin err "script:2: click: too many arguments"
expect_in stdin err "Pressed key 0x41"
echo "PASS"
