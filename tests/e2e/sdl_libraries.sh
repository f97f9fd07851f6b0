# The SDL display's libraries (SDL2, Xlib) are loaded only when that display
# is chosen: the program starts without them, and one that cannot be loaded
# is a display that cannot start, named with the Debian package to install.
. "$(dirname "$0")/lib/e2e.bash" "$@"
need ldd

# None of them, nor what SDL brings along, is mapped at start-up.
ldd "$APP" >"$OUT/ldd.txt" || fail "ldd $APP failed"
for name in libSDL2 libX11 libpulse libasound libwayland; do
  if grep -qF "$name" "$OUT/ldd.txt"; then
    cat "$OUT/ldd.txt" >&2
    fail "csi_app is linked with $name"
  fi
done

# An empty file of the library's name in a folder the loader searches first:
# the open fails as for a library that is not installed, and nothing of the
# machine's own is touched.
script=$(write_script default.script "screenshot $OUT/default.png" "close")
for row in "libSDL2-2.0.so.0 libsdl2-2.0-0" "libX11.so.6 libx11-6"; do
  read -r soname package <<<"$row"
  broken="$OUT/broken-$soname"
  mkdir -p "$broken"
  : >"$broken/$soname"

  # Asked for: a launcher error.
  LD_LIBRARY_PATH="$broken" SDL_VIDEODRIVER=dummy run "asked-$soname" --display=sdl --camera=null
  expect_status "asked-$soname" 2
  expect_in "asked-$soname" err "csi_app: --display=sdl: cannot load $soname: "
  expect_in "asked-$soname" err "; install the Debian package $package"

  # The default with a desktop set: headless, saying why, and the script runs.
  rm -f "$OUT/default.png"
  LD_LIBRARY_PATH="$broken" DISPLAY=:987 WAYLAND_DISPLAY= SDL_VIDEODRIVER= \
    run "default-$soname" --script="$script"
  expect_status "default-$soname" 0
  expect_in "default-$soname" err "csi_app: no display is reachable (cannot load $soname: "
  expect_in "default-$soname" err "install the Debian package $package); running headless"
  [ -e "$OUT/default.png" ] || fail "default-$soname: no screenshot"
done
echo "PASS"
