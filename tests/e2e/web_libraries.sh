# The web side's libraries are loaded only for --http. Where the loader looks
# first (LD_LIBRARY_PATH), a file of the library's name stands that cannot
# serve: junk, or another library that lacks its functions. Without --http
# the viewer runs as ever; with it the run ends at start-up with status 2 and
# a line naming the library and the Debian package, as a port in use does.
. "$(dirname "$0")/lib/e2e.bash" "$@"

# Any real library of this machine that is neither of them.
OTHER=$(ldd "$APP" | awk '$1 == "libz.so.1" { print $3 }')
[ -f "$OTHER" ] || fail "no libz.so.1 beside csi_app to stand in for another library"

# label | file name | what stands there | expected words | Debian package
while IFS='|' read -r label soname content expected package; do
  dir="$OUT/$label.lib"
  mkdir -p "$dir"
  case $content in
    junk) echo "not a shared object" >"$dir/$soname" ;;
    other) cp "$OTHER" "$dir/$soname" ;;
  esac

  # No wait for a camera frame: the capture worker runs at idle priority, and
  # a busy machine may hold it back past any bound. The screenshot shows the
  # viewer up and drawing.
  script=$(write_script "$label.script" "screenshot $OUT/$label.png" "close")
  LD_LIBRARY_PATH=$dir run "$label.plain" --display=headless --camera=sim --script="$script"
  expect_status "$label.plain" 0
  expect_size "$OUT/$label.png" 640 480

  LD_LIBRARY_PATH=$dir run "$label" --display=headless --camera=sim --http=0 --script="$script"
  expect_status "$label" 2
  expect_in "$label" err "--http: $expected"
  expect_in "$label" err "the Debian package $package"
  expect_not_in "$label" err "http: serving"
done <<'CASES'
microhttpd_junk|libmicrohttpd.so.12|junk|cannot load libmicrohttpd.so.12: |libmicrohttpd12
microhttpd_other|libmicrohttpd.so.12|other|cannot find MHD_start_daemon in libmicrohttpd.so.12|libmicrohttpd12
turbojpeg_junk|libturbojpeg.so.0|junk|cannot load libturbojpeg.so.0: |libturbojpeg0
turbojpeg_other|libturbojpeg.so.0|other|cannot find tjInitCompress in libturbojpeg.so.0|libturbojpeg0
CASES
echo "PASS"
