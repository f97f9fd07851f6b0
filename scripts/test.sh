#!/usr/bin/env bash
# Builds and runs the whole test suite: plain, under AddressSanitizer with
# UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, and the
# fuzz targets for a bounded time, each a configuration of CMakePresets.json
# with warnings as errors; then a build without tests and benchmarks, and its
# install. Fails when any of them fails.
set -euo pipefail
cd "$(dirname "$0")/.."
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

step "ThreadSanitizer (threaded tests)"
preset_build_and_test tsan

if [ -f fuzz/CMakeLists.txt ]; then
  step "fuzz targets (clang, libFuzzer)"
  preset_build_and_test fuzz
fi

step "without tests and benchmarks: configure, build, install"
scripts/check-minimal-build.sh

step "all test runs passed"
