#!/usr/bin/env bash
# Keeps the C++ sources in the house style of .clang-format: first braces
# around every if, else, for, while and do body (clang-tidy's
# readability-braces-around-statements, which clang-format 14 cannot do; it
# reads a compile database configured in build-format/ with clang, the fuzz
# targets in it, and reads the aarch64-only files once more for aarch64), then
# clang-format. JOBS sets clang-tidy's parallel jobs (default all cores).
#
#   scripts/format.sh [PATH...]          format the .cpp and .h files under PATHs
#   scripts/format.sh --check [PATH...]  change nothing; fail when any file is not formatted
#
# Without PATHs: the whole tree.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
paths=("$@")
if [ ${#paths[@]} -eq 0 ]; then
  paths=(.)
fi

# The C++ files under the PATHs: all but those in hidden folders and in what
# .gitignore leaves out (the build folders, out/). Found without git, so that
# a release tarball or a copy without .git is checked as a checkout is.
mapfile -t files < <(find "${paths[@]}" -type d \( -name '.?*' -o -path './build*' -o -path './out' \) \
  -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print 2>/dev/null | sed 's|^\./||' | sort)
if [ ${#files[@]} -eq 0 ]; then
  echo "format: no C++ files under ${paths[*]}" >&2
  exit 1
fi

# The files (and the headers they include) that clang-tidy may look at and fix:
# those under the PATHs, as anchored path prefixes.
pattern=""
for path in "${paths[@]}"; do
  prefix=$(realpath -m "$path")
  prefix=${prefix//./\\.}
  pattern+="${pattern:+|}^${prefix}(/|$)"
done

# Only configured, never built: clang-tidy needs each source's flags. With
# clang and CSI_FUZZ=ON, so that the fuzz targets (which fuzz/ adds only for
# clang) are in the database too. A folder configured before with another
# compiler cannot switch in place: it is configured afresh.
if ! grep -qs 'CMAKE_CXX_COMPILER_ID "Clang"' "$ROOT"/build-format/CMakeFiles/*/CMakeCXXCompiler.cmake; then
  rm -rf "$ROOT/build-format"
fi
cmake -S "$ROOT" -B "$ROOT/build-format" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCSI_BENCH=ON -DCSI_FUZZ=ON >/dev/null

braces_config="{Checks: '-*,readability-braces-around-statements', WarningsAsErrors: '*'}"
tidy=(run-clang-tidy -quiet -p "$ROOT/build-format" -j "${JOBS:-$(nproc)}" -config="$braces_config"
      -header-filter="$pattern" "$pattern")
# The host never compiles the aarch64 branches (the NEON conversion): those
# files are read a second time as the aarch64 build sees them.
mapfile -t aarch64_files < <(grep -l '__aarch64__' -- "${files[@]}" | grep -E '\.cpp$' || true)
tidy_aarch64=(clang-tidy -quiet -p "$ROOT/build-format" --extra-arg=--target=aarch64-linux-gnu
              -config="$braces_config" -header-filter="$pattern")

if [ "$check" -eq 1 ]; then
  status=0
  clang-format --dry-run --Werror "${files[@]}" || status=1
  braces_ok=1
  "${tidy[@]}" >"$ROOT/build-format/braces.log" 2>&1 || braces_ok=0
  if [ ${#aarch64_files[@]} -gt 0 ]; then
    "${tidy_aarch64[@]}" "${aarch64_files[@]}" >>"$ROOT/build-format/braces.log" 2>&1 || braces_ok=0
  fi
  if [ "$braces_ok" -eq 0 ]; then
    sed 's/\x1b\[[0-9;]*m//g' "$ROOT/build-format/braces.log" | grep -E 'error:|warning:' | sort -u >&2 || true
    echo "format: statements without braces (scripts/format.sh adds them)" >&2
    status=1
  fi
  if [ "$status" -ne 0 ]; then
    echo "format: not in the house style; run scripts/format.sh ${paths[*]}" >&2
  fi
  exit "$status"
fi

"${tidy[@]}" -fix >/dev/null 2>&1 || true
if [ ${#aarch64_files[@]} -gt 0 ]; then
  "${tidy_aarch64[@]}" -fix "${aarch64_files[@]}" >/dev/null 2>&1 || true
fi
# Twice: clang-format 14 is not idempotent on a function-pointer member that
# wraps (STREAM_DRIVER's IOControl); the second pass reaches its fixed point.
clang-format -i "${files[@]}"
clang-format -i "${files[@]}"
