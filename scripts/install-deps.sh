#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing,
# as root or through sudo, and says what it installs.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config            # build
  libgtest-dev libgmock-dev libbenchmark-dev  # tests and benchmarks
  libsdl2-dev libpng-dev                      # the sdl display and screenshots
  clang libclang-rt-14-dev                    # libFuzzer and the sanitizer runtimes
  xvfb xauth xdotool imagemagick x11-apps x11-utils  # the real-window tests
  valgrind                                    # the memcheck run
  libyuv-dev libswscale-dev                   # raw replay scaling; timing references for the benchmark
  # GStreamer for the real sources (gst:, v4l2:, file:): core, base and good plugins
  # (v4l2src, jpeg, rtp, udp, matroska, png, imagefreeze), gst-launch-1.0, an RTSP server
  # for the loopback tests, and the libcamera element for board cameras
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-tools libgstrtspserver-1.0-dev gstreamer1.0-libcamera
)

missing=()
for package in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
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
