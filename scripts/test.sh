#!/usr/bin/env bash
# Builds and runs the whole test suite: plain, under AddressSanitizer with
# UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, and the
# fuzz targets for a bounded time, each a configuration of CMakePresets.json
# with warnings as errors; then a build without tests and benchmarks and its
# install, the NEON conversion under qemu, and the house style, also in a
# copy of the tree without git. Fails when any of them fails.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}  # e.g. JOBS=6 on a shared machine

scripts/install-deps.sh test

step() { printf '\n==== %s\n' "$*"; }

preset_build_and_test() {  # preset
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$JOBS"
  ctest --preset "$1" -j "$JOBS"
}

step "plain build and tests"
preset_build_and_test plain

step "AddressSanitizer + UndefinedBehaviorSanitizer"
preset_build_and_test asan

# The X server killed under the viewer, under AddressSanitizer: no use after
# free. Mesa and libdbus leak on their own at exit under a real X server, so
# leaks are not looked for here.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -R '^e2e\.gui_display_loss$'

step "ThreadSanitizer (threaded tests)"
preset_build_and_test tsan

step "fuzz targets (clang, libFuzzer)"
preset_build_and_test fuzz

step "without tests and benchmarks: configure, build, install"
scripts/check-minimal-build.sh

step "NEON conversion, driver and encoder kernels for aarch64 under qemu-user"
# Every path is compared with the reference; on this host only the NEON ones
# need an emulator. A skipped NEON test would prove nothing, so each must pass.
cmake -S "$ROOT/cmake/neon" -B build-neon -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/neon/aarch64-toolchain.cmake" >/dev/null
cmake --build build-neon -j "$JOBS"
neon_run() {  # program, then "suite.test" names whose /neon instance must pass
  local program=$1 log=build-neon/$1.log
  shift
  qemu-aarch64-static -L /usr/aarch64-linux-gnu "build-neon/$program" | tee "$log"
  for test in "$@"; do
    grep -q "^\[       OK \] $test/neon " "$log" || {
      echo "the NEON path did not pass $test" >&2
      exit 1
    }
  done
}
neon_run yuv_convert_test_aarch64 \
  EveryPath/YuvVariantTest.MatchesTheReferenceAtEverySizeAndWritesNothingPastTheEnd \
  EveryPath/YuvVariantTest.MatchesTheModelForEveryYUVCombination
neon_run driver_kernels_test_aarch64 \
  EveryKernel/RangeExpandVariantTest.ExpandsEveryByteValueAsLumaAndAsChroma \
  EveryKernel/RangeExpandVariantTest.MatchesTheReferenceAtEveryLengthAndWritesNothingPastTheEnd \
  EveryKernel/RgbPackVariantTest.PacksEveryValueOfEveryChannel \
  EveryKernel/RgbPackVariantTest.MatchesTheReferenceAtEveryLengthAndWritesNothingPastTheEnd
neon_run encoder_kernels_test_aarch64 \
  EveryKernel/ScreenYuvVariantTest.ConvertsEveryScreenValue \
  EveryKernel/ScreenYuvVariantTest.MatchesTheReferenceAtOddSizesAndWritesNothingPastTheEnd

# Last, so every test run above still reports: the whole tree in the house style.
step "house style (scripts/format.sh --check)"
scripts/format.sh --check

# A release tarball has no .git: in a copy of the tree as git archive makes
# it (with the changes not yet committed), the style check and a configure
# must pass as they do here. A tree that is itself such a copy has just
# shown it.
if git -C "$ROOT" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  step "a copy of the tree without git: style check and configure"
  copy=$(mktemp -d)
  trap 'rm -rf "$copy"' EXIT
  snapshot=$(git -C "$ROOT" stash create)
  git -C "$ROOT" archive "${snapshot:-HEAD}" | tar -x -C "$copy"
  (cd "$copy" && scripts/format.sh --check && cmake --preset plain >/dev/null)
fi

step "all test runs passed"
