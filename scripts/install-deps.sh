#!/usr/bin/env bash
# Installs the Debian packages the project needs for one purpose, only those
# that are missing, as root or through sudo, and says what it installs.
#   scripts/install-deps.sh run    build and run the viewer (scripts/run.sh)
#   scripts/install-deps.sh test   that, and the tools the test suite and the
#                                  benchmarks use (scripts/test.sh)
# To add a package, put it on a line of the purpose that needs it.
set -euo pipefail

# Building and running csi_app.
RUN_PACKAGES=(
  cmake ninja-build g++ pkg-config  # build
  libsdl2-dev libx11-dev            # the sdl display, and its X connection watched
  libpng-dev                        # screenshots
  libyuv-dev                        # scaling sized raw frames
  # GStreamer for the real sources (gst:, v4l2:, file:): core, base and good
  # plugins (v4l2src, jpeg, rtp, udp, matroska, png, imagefreeze), and the
  # libcamera element for board cameras (gst:libcamerasrc)
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libcamera
  # H.264 and H.265 decoders (FFmpeg's), which most RTSP cameras and video
  # files need
  gstreamer1.0-libav
  # the web side (--http): the server, the stream's JPEG encoder, JSON
  libmicrohttpd-dev libturbojpeg0-dev nlohmann-json3-dev
  libcurl4-openssl-dev              # --push to a Pushgateway (the library opened only then)
)

# The test suite, the sanitizer and fuzz runs, and the benchmarks, on top of
# the run packages.
TEST_PACKAGES=(
  libgtest-dev libbenchmark-dev     # test and benchmark programs
  clang libclang-rt-14-dev          # libFuzzer and the sanitizer runtimes
  xvfb xauth xdotool imagemagick    # the real-window tests
  valgrind                          # the memcheck run
  time                              # a whole process's peak memory (scripts/measure-startup.py)
  libswscale-dev                    # a timing reference for the benchmark
  clang-format clang-tidy           # the house style (scripts/format.sh)
  g++-aarch64-linux-gnu qemu-user-static  # the NEON path, built for aarch64, run under qemu
  gstreamer1.0-tools libgstrtspserver-1.0-dev  # gst-launch-1.0 senders, an RTSP server
  python3-gi gir1.2-gst-rtsp-server-1.0  # an RTSP server from a script
  librsvg2-bin libxml2-utils chromium  # the run report read by an SVG reader and a browser
  # the web side's real clients: curl, ffprobe, a Prometheus server and
  # promtool, a headless browser driven by WebDriver
  curl ffmpeg prometheus chromium-driver python3-selenium
  # the verdicts' real readers: a Pushgateway, Alertmanager's rule checks,
  # a JUnit reader, jq
  prometheus-pushgateway prometheus-alertmanager python3-junitparser jq
)

usage() {
  echo "usage: $0 run|test" >&2
  exit 2
}
[ $# -eq 1 ] || usage
case "$1" in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  test) PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *) usage ;;
esac

missing=()
for package in "${PACKAGES[@]}"; do
  if [[ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != *'ok installed' ]]; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "install-deps: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
