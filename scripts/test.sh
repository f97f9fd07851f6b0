#!/usr/bin/env bash
# Builds and runs the whole test suite: plain, under AddressSanitizer with
# UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, and the
# fuzz targets for a bounded time, then checks the house style. Fails when any
# of them fails.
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

step "ThreadSanitizer (threaded tests)"
configure_and_build build-tsan -DCSI_TSAN=ON -DCSI_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j "$JOBS" -L 'platform_tests|tool_tests|driver_tests'

step "fuzz targets (clang, libFuzzer)"
CC=clang CXX=clang++ configure_and_build build-fuzz -DCSI_FUZZ=ON -DCSI_BENCH=OFF -DCSI_SANITIZE=ON
ctest --test-dir build-fuzz --output-on-failure -j "$JOBS" -L fuzz

# Last, so every test run above still reports: the whole tree in the house style.
step "house style (scripts/format.sh --check)"
scripts/format.sh --check

step "all test runs passed"
