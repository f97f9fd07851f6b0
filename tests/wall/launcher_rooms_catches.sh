#!/usr/bin/env bash
# scripts/launcher-rooms.sh on small made-up launchers: an upward include, a
# circle through the top and a room with no place in the stack each fail it,
# and a stack that points down passes.
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_tree() {
  rm -rf "$work/launcher"
  mkdir -p "$work/launcher/base" "$work/launcher/outputs" "$work/launcher/web"
  echo '#pragma once' >"$work/launcher/base/a.h"
  printf '#include "base/a.h"\n#include <vector>\n' >"$work/launcher/outputs/b.h"
  printf '#include "outputs/b.h"\n#include "c.h"\n' >"$work/launcher/web/c.h"
  printf '#include "web/c.h"\n' >"$work/launcher/top.cpp"
}

expect() {  # LABEL STATUS PATTERN
  local status=0
  "$script" "$work/launcher" >"$work/out" 2>&1 || status=$?
  if [ "$status" -ne "$2" ] || ! grep -q -- "$3" "$work/out"; then
    echo "$1: expected status $2 and '$3', got $status:" >&2
    cat "$work/out" >&2
    exit 1
  fi
}

make_tree
expect "downward" 0 "every include points down"
expect "graph printed" 0 "outputs -> base(1)"

make_tree
echo '#include "web/c.h"' >>"$work/launcher/base/a.h"
expect "upward" 1 'upward: base/a.h includes "web/c.h"'

make_tree
echo '#include "top.h"' >>"$work/launcher/outputs/b.h"
echo '#pragma once' >"$work/launcher/top.h"
expect "circle" 1 "circle: outputs"

make_tree
mkdir "$work/launcher/attic"
expect "no place" 1 "attic has no place in the stack"
echo "launcher-rooms: every case judged as expected"
