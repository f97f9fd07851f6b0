#!/usr/bin/env bash
# Keeps the C++ sources in the house style of .clang-format: first braces
# around every if, else, for, while and do body (clang-tidy's
# readability-braces-around-statements, which clang-format 14 cannot do; it
# reads a compile database configured in build-format/), then clang-format.
#
#   scripts/format.sh [PATH...]          format the tracked .cpp and .h files under PATHs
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

mapfile -t files < <(git ls-files -- "${paths[@]}" | grep -E '\.(cpp|h)$' || true)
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

# Only configured, never built: clang-tidy needs each source's flags.
cmake -S "$ROOT" -B "$ROOT/build-format" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DCSI_BENCH=ON >/dev/null

braces_config="{Checks: '-*,readability-braces-around-statements', WarningsAsErrors: '*'}"
tidy=(run-clang-tidy -quiet -p "$ROOT/build-format" -j "$(nproc)" -config="$braces_config"
      -header-filter="$pattern" "$pattern")

if [ "$check" -eq 1 ]; then
  status=0
  clang-format --dry-run --Werror "${files[@]}" || status=1
  if ! "${tidy[@]}" >"$ROOT/build-format/braces.log" 2>&1; then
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
# Twice: clang-format 14 is not idempotent on a function-pointer member that
# wraps (STREAM_DRIVER's IOControl); the second pass reaches its fixed point.
clang-format -i "${files[@]}"
clang-format -i "${files[@]}"
