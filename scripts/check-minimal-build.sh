#!/usr/bin/env bash
# A fresh configure of the "run" preset (no tests, no benchmarks, warnings as
# errors) must not look for GoogleTest or Google Benchmark at all, as on a
# machine without them; then csi_app builds, and `cmake --install` puts the
# program and its manual page under a prefix where the installed program runs.
set -euo pipefail
cd "$(dirname "$0")/.."
DIR=${1:-build-minimal}
rm -rf "$DIR"
mkdir -p "$DIR"

fail() {
  echo "check-minimal-build: FAIL: $*" >&2
  exit 1
}

# Warnings are errors here too, as in every other build of the suite.
cmake --preset run -B "$DIR" -DCSI_WERROR=ON --trace-expand --trace-redirect="$DIR/trace.txt" >/dev/null
for package in GTest benchmark; do
  if grep -qiE "find_package\(${package}( |\))" "$DIR/trace.txt"; then
    fail "the configure looked for $package: $(grep -iE "find_package\(${package}( |\))" "$DIR/trace.txt" | head -1)"
  fi
  if grep -qiE "^${package}_DIR:" "$DIR/CMakeCache.txt"; then
    fail "the configure recorded ${package}_DIR"
  fi
done
grep -qE "^CSI_WERROR:BOOL=ON$" "$DIR/CMakeCache.txt" || fail "the configure did not take CSI_WERROR=ON"
# The trace is not empty by accident: the packages the build does need are there.
grep -qE "find_package\(SDL2 " "$DIR/trace.txt" || fail "no find_package(SDL2 ...) in the trace: the check checks nothing"

cmake --build "$DIR" -j "${JOBS:-$(nproc)}" --target csi_app
cmake --install "$DIR" --prefix "$DIR/prefix" >/dev/null
[ -x "$DIR/prefix/bin/csi_app" ] || fail "cmake --install did not install bin/csi_app"
[ -f "$DIR/prefix/share/man/man1/csi_app.1" ] || fail "cmake --install did not install share/man/man1/csi_app.1"
version=$("$DIR/prefix/bin/csi_app" --version) || fail "the installed csi_app --version failed"
cmp -s docs/csi_app.1 "$DIR/prefix/share/man/man1/csi_app.1" ||
  fail "the installed manual page is not docs/csi_app.1 as it stands"
grep -qF "\"${version}\"" "$DIR/prefix/share/man/man1/csi_app.1" ||
  fail "the installed manual page is not of version '$version'"
echo "check-minimal-build: configured without GoogleTest and Benchmark, built, installed: $version"
