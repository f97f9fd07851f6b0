#!/usr/bin/env bash
# Builds and runs the whole test suite: plain, under AddressSanitizer with
# UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, and the
# fuzz targets for a bounded time. Fails when any of them fails.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=$(nproc)

scripts/install-deps.sh

step() { printf '\n==== %s\n' "$*"; }

configure_and_build() {  # folder, then cmake options
  local folder=$1
  shift
  cmake -S "$ROOT" -B "$folder" -G Ninja "$@" >/dev/null
  cmake --build "$folder" -j "$JOBS"
}

step "plain build and tests"
configure_and_build build
ctest --test-dir build --output-on-failure -j "$JOBS"

step "AddressSanitizer + UndefinedBehaviorSanitizer"
configure_and_build build-asan -DCSI_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  SDL_VIDEODRIVER=dummy ctest --test-dir build-asan --output-on-failure -j "$JOBS" -LE gui

# The X server killed under the viewer, under AddressSanitizer: no use after
# free. Mesa and libdbus leak on their own at exit under a real X server, so
# leaks are not looked for here.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -R '^e2e\.gui_display_loss$'

step "ThreadSanitizer (threaded tests)"
configure_and_build build-tsan -DCSI_TSAN=ON -DCSI_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j "$JOBS" -L 'platform_tests|tool_tests|driver_tests'

if [ -f fuzz/CMakeLists.txt ]; then
  step "fuzz targets (clang, libFuzzer)"
  CC=clang CXX=clang++ configure_and_build build-fuzz -DCSI_FUZZ=ON -DCSI_BENCH=OFF -DCSI_SANITIZE=ON
  ctest --test-dir build-fuzz --output-on-failure -j "$JOBS" -L fuzz
fi

step "NEON conversion for aarch64 under qemu-user"
# Every path is compared with the reference; on this host only the NEON one
# needs an emulator. A skipped NEON test would prove nothing, so both must pass.
cmake -S "$ROOT/cmake/neon" -B build-neon -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/neon/aarch64-toolchain.cmake" >/dev/null
cmake --build build-neon -j "$JOBS"
NEON_LOG=build-neon/yuv_convert_test.log
qemu-aarch64-static -L /usr/aarch64-linux-gnu build-neon/yuv_convert_test_aarch64 | tee "$NEON_LOG"
for test in MatchesTheReferenceAtEverySizeAndWritesNothingPastTheEnd MatchesTheModelForEveryYUVCombination; do
  grep -q "^\[       OK \] EveryPath/YuvVariantTest.$test/neon " "$NEON_LOG" || {
    echo "the NEON path did not pass $test" >&2
    exit 1
  }
done

step "all test runs passed"
