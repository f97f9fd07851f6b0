# The conventions of a command-line tool: --version, -h as --help, the
# manual page naming every option --help lists, --debug=none|PATH, and a
# headless run without a script saying how to stop it.
. "$(dirname "$0")/lib/e2e.bash" "$@"

run version --version
expect_status version 0
grep -qxE 'csi_app [0-9]+\.[0-9]+\.[0-9]+' "$OUT/version.out" || fail "--version printed '$(cat "$OUT/version.out")'"
[ ! -s "$OUT/version.err" ] || fail "--version wrote to standard error"

run help --help
expect_status help 0
run short_help -h
expect_status short_help 0
cmp -s "$OUT/help.out" "$OUT/short_help.out" || fail "-h and --help print different texts"

# "--" ends the options as in GNU tools; csi_app takes nothing after it.
run end_of_options --version --
expect_status end_of_options 0
cmp -s "$OUT/version.out" "$OUT/end_of_options.out" || fail "--version -- printed '$(cat "$OUT/end_of_options.out")'"
run after_end_of_options -- --version
expect_status after_end_of_options 2
expect_in after_end_of_options err "unexpected argument '--version'"

# Output that cannot be written (a full device, a closed descriptor) is an
# error naming standard output, never a quiet success.
for option in --help -h --version; do
  for target in full closed; do
    label="unwritable_${option//-/}_$target"
    if [ $target = full ]; then
      timeout "$AWAIT_BOUND_S" "$APP" "$option" >/dev/full 2>"$OUT/$label.err"
    else
      timeout "$AWAIT_BOUND_S" "$APP" "$option" >&- 2>"$OUT/$label.err"
    fi
    STATUS=$?
    expect_status "$label" 2
    expect_in "$label" err "csi_app: cannot write to standard output: "
    [ "$(wc -l <"$OUT/$label.err")" -eq 1 ] || fail "$label: more than one line: $(cat "$OUT/$label.err")"
  done
done
expect_in unwritable_help_full err "No space left on device"

# Every option --help lists (its lines start with the option) is named in the
# manual page, which is of the program's version.
MANUAL="$(dirname "$APP")/csi_app.1"
[ -f "$MANUAL" ] || fail "no manual page next to csi_app ($MANUAL)"
sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$MANUAL" >"$OUT/manual.txt"
options=$(grep -E '^  -' "$OUT/help.out" | grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u)
[ "$(echo "$options" | wc -l)" -ge 8 ] || fail "found too few options in --help: $options"
for option in $options; do
  grep -qE -- "(^|[^a-z-])${option}([^a-z-]|$)" "$OUT/manual.txt" || fail "the manual page does not name $option"
done
# --help gives every option that takes a value its default: each option's
# lines, up to the next option, say "default".
awk '/^  -/ { if (block != "" && block !~ /default/) print name; name = $1; block = "" }
     /^  -/, /^$/ { block = block $0 }
     END { if (block != "" && block !~ /default/) print name }' "$OUT/help.out" |
  grep -vE -- '^(--version|-h,)$' >"$OUT/no_default.txt" || true
[ ! -s "$OUT/no_default.txt" ] || fail "--help gives no default for: $(cat "$OUT/no_default.txt")"
grep -qF "\"$(cat "$OUT/version.out")\"" "$MANUAL" || fail "the manual page is not of version $(cat "$OUT/version.out")"
# The page in the source tree is the one installed, so it reads without a build.
cmp -s "$MANUAL" "$(dirname "$0")/../../docs/csi_app.1" || fail "the manual next to csi_app differs from docs/csi_app.1"
# Every camera kind and setting, and every script command, --help lists is in
# the manual too: kinds and their settings in the camera block (usage lines
# indented under --camera), commands after "Script commands".
kinds=$(grep -E '^ {29}[a-z]' "$OUT/help.out" | sed -E 's/^ +([a-z0-9]+).*/\1/' | sort -u)
settings=$(grep -E '^ {29}[a-z]' "$OUT/help.out" | grep -oE ':[a-z]+=' | tr -d ':' | sort -u)
commands=$(sed -n '/^Script commands/,/^$/p' "$OUT/help.out" | grep -E '^  [a-z]' | awk '{ print $1 }' | sort -u)
[ "$(echo "$kinds" | wc -l)" -ge 7 ] || fail "found too few camera kinds in --help: $kinds"
[ "$(echo "$commands" | wc -l)" -ge 7 ] || fail "found too few script commands in --help: $commands"
for word in $kinds $settings; do
  grep -qE -- "(^|[^a-z])${word}" "$OUT/manual.txt" || fail "the manual page does not name the camera's $word"
done
for command in $commands; do
  grep -qE -- "^\.(B|BI) \"?${command}\b" "$OUT/manual.txt" || fail "the manual page does not describe the script command $command"
done

# Keys write a debug line each. Quiet by default: without --debug (and with
# --debug=none) standard error holds only the launcher's own lines; --debug
# alone sends the lines to standard error, --debug=PATH to the file.
script=$(write_script keys.script "key S" "key 0x7B" "close")
for label in default_debug no_debug; do
  args=()
  [ "$label" = no_debug ] && args=(--debug=none)
  run "$label" --display=headless --camera=null "${args[@]}" --script="$script"
  expect_status "$label" 0
  expect_not_in "$label" err "Pressed key"
  extra=$(grep -v '^csi_app: ' "$OUT/$label.err")
  [ -z "$extra" ] || fail "$label: standard error holds more than launcher lines: $(head -3 <<<"$extra")"
done
expect_not_in default_debug err "running headless without a script"

run stderr_debug --display=headless --camera=null --debug --script="$script"
expect_status stderr_debug 0
expect_in stderr_debug err "Pressed key 0x53"

echo "an old line" >"$OUT/debug.log"
run file_debug --display=headless --camera=null --debug="$OUT/debug.log" --script="$script"
expect_status file_debug 0
expect_not_in file_debug err "Pressed key"
grep -qF "Pressed key 0x53" "$OUT/debug.log" || fail "--debug=PATH: the file lacks the key's line"
grep -qF "Pressed key 0x7b" "$OUT/debug.log" || fail "--debug=PATH: the file lacks the second key's line"
! grep -qF "an old line" "$OUT/debug.log" || fail "--debug=PATH appended to an old file instead of emptying it"

# Headless without a script: one line says how to give one or stop it, then
# the run lasts until a signal ends it cleanly.
"$APP" --display=headless --camera=null >"$OUT/idle.out" 2>"$OUT/idle.err" &
pid=$!
tries=0
until grep -q "running headless without a script" "$OUT/idle.err"; do
  tries=$((tries + 1))
  [ $tries -le 200 ] || { kill -KILL $pid; fail "idle: no line about the missing script"; }
  sleep 0.05
done
kill -0 $pid 2>/dev/null || fail "idle: the program ended without a script"
expect_in idle err "--script=PATH"
expect_in idle err "SIGTERM"
[ "$(wc -l <"$OUT/idle.err")" -eq 1 ] || fail "idle: more than one line: $(cat "$OUT/idle.err")"
kill -TERM $pid
wait $pid
STATUS=$?
expect_status idle 143  # ended by the signal
echo "PASS"
