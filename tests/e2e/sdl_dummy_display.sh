# The SDL display without a desktop (SDL's dummy video driver): the same
# script runs as headless, but ending the script leaves the window open, so
# the script closes it itself. Also the default display's fall-back.
. "$(dirname "$0")/lib/e2e.bash" "$@"
need convert

script=$(write_script sdl.script "click 27 12" "frames 3" "click 80 12" "screenshot $OUT/sdl.png" "close")
SDL_VIDEODRIVER=dummy run sdl --display=sdl --camera=sim:fps=0 --script="$script"
expect_status sdl 0
expect_not_black "$OUT/sdl.png" 640 455 0 25
expect_not_in sdl err "running headless"

# Without close, the SDL window stays up after the script: SIGTERM then ends
# it, with the status of a signalled run.
script=$(write_script stays.script "screenshot $OUT/stays.png")
SDL_VIDEODRIVER=dummy "$APP" --display=sdl --script="$script" >"$OUT/stays.out" 2>"$OUT/stays.err" &
pid=$!
tries=0
until [ -e "$OUT/stays.png" ]; do
  tries=$((tries + 1))
  [ $tries -le 600 ] || { kill -KILL $pid; fail "stays: the script never ran"; }
  sleep 0.05
done
kill -0 $pid 2>/dev/null || fail "stays: the program ended with its script"
kill -TERM $pid
wait $pid
STATUS=$?
expect_status stays 143
expect_in stays err "csi_app: stopped by SIGTERM"

# A way of presenting that does not exist is refused, not quietly replaced.
SDL_VIDEODRIVER=dummy CSI_SDL_PRESENT=bogus run bogus_present --display=sdl --camera=null
expect_status bogus_present 2
expect_in bogus_present err "CSI_SDL_PRESENT=bogus: expected surface or texture"

# A missing camera: the box cannot be shown without a desktop, so its line
# goes to standard error, and the status is the tool's.
SDL_VIDEODRIVER=dummy run nocamera --display=sdl --camera=none
expect_status nocamera 252
expect_in nocamera err "ERROR: Could not load camera driver"

# The default display with no desktop: headless, saying so once.
script=$(write_script default.script "screenshot $OUT/default.png" "close")
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout --kill-after=5 "$RUN_BOUND_S" "$APP" --script="$script" >"$OUT/default.out" 2>"$OUT/default.err"
STATUS=$?
expect_status default 0
expect_in default err "csi_app: no display is reachable (neither DISPLAY nor WAYLAND_DISPLAY is set); running headless"
[ -e "$OUT/default.png" ] || fail "default: no screenshot"

# SDL's windowless driver is for --display=sdl only: the default stays
# headless, so the script's end closes the window.
SDL_VIDEODRIVER=dummy env -u DISPLAY -u WAYLAND_DISPLAY timeout --kill-after=5 "$RUN_BOUND_S" "$APP" --script="$script" \
  >"$OUT/dummy_default.out" 2>"$OUT/dummy_default.err"
STATUS=$?
expect_status dummy_default 0
expect_in dummy_default err "running headless"

# A DISPLAY whose server is not there: SDL cannot start, so headless too.
# SDL's x11 attempt leaves a block inside libdbus that LeakSanitizer would
# report in the sanitizer run; that one library's leaks are not ours.
# The last suppressions= wins, so the suite's own ones go into the file too.
echo "leak:libdbus-1.so" >"$OUT/lsan.supp"
suite_supp=$(sed -nE 's/.*suppressions=([^:]*).*/\1/p' <<<"${LSAN_OPTIONS:-}")
[ -n "$suite_supp" ] && [ -r "$suite_supp" ] && cat "$suite_supp" >>"$OUT/lsan.supp"
LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$OUT/lsan.supp" env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:987 timeout --kill-after=5 "$RUN_BOUND_S" "$APP" --script="$script" >"$OUT/dead.out" 2>"$OUT/dead.err"
STATUS=$?
expect_status dead 0
expect_in dead err "csi_app: no display is reachable (SDL cannot start video"

# Asking for sdl where it cannot start is a launcher error.
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout --kill-after=5 "$RUN_BOUND_S" "$APP" --display=sdl >"$OUT/nodesk.out" 2>"$OUT/nodesk.err"
STATUS=$?
expect_status nodesk 2
expect_in nodesk err "csi_app: --display=sdl: no display is reachable: neither DISPLAY nor WAYLAND_DISPLAY is set"
echo "PASS"
