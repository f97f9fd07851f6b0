#!/usr/bin/env bash
# Runs every case of bench/present_bench in a process of its own under Xvfb
# (a GL renderer's threads outlive their case and would slow the next), and
# prints each case's median of five repetitions: wall time and the whole
# process's CPU time per present.
#   scripts/measure-present.sh [PRESENT_BENCH]
set -euo pipefail
cd "$(dirname "$0")/.."
BENCH=$(realpath "${1:-build/bench/present_bench}")
if [ -z "${MEASURE_UNDER_XVFB:-}" ]; then
  MEASURE_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" bash "$0" "$BENCH"
fi
printf '%-48s %10s %10s  %s\n' case wall_ms cpu_ms note
"$BENCH" --benchmark_list_tests | while read -r name; do
  "$BENCH" --benchmark_filter="^${name}\$" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null |
    awk -F, -v name="$name" '$1 ~ /_median"?$/ {
      label = $8; gsub(/"/, "", label); sub(/\/process_time$/, "", name)
      printf "%-48s %10.3f %10.3f  %s\n", name, $3, $4, label
    }'
done
