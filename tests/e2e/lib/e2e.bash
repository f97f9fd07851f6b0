# Shared by the end-to-end scripts: their arguments (csi_app, output folder),
# running the app with a bound, and checks of exit status, output and pixels.
# Source it first: `. "$(dirname "$0")/lib/e2e.bash" "$@"`.
set -uo pipefail
# Under pipefail, `PRODUCER | grep -q` is a race: grep leaves at its first
# match, the producer's next write dies of SIGPIPE, and the pipeline fails
# although it matched. Match on a file or a captured variable instead.

if [ $# -lt 2 ]; then
  echo "usage: bash $0 CSI_APP OUT_DIR" >&2
  exit 2
fi
APP=$1
OUT_ROOT=$2
OUT="$2/$(basename "$0" .sh)"
rm -rf "$OUT"
mkdir -p "$OUT"
# Every run of the app is bounded; reaching it is a failure, not a hang.
RUN_BOUND_S=${E2E_RUN_BOUND_S:-120}
# Waits on a condition give up after this long: sized for a build machine
# whose every core is busy, where a start-up or a first frame can take many
# seconds; a condition that holds ends the wait at once.
AWAIT_BOUND_S=${E2E_AWAIT_BOUND_S:-60}
# How long after a signal a run must have ended, on the wall clock. The
# program's own bound is 800 ms on its clock (then it stops at once); on a
# machine whose every core is busy the process may wait seconds to be
# scheduled at all, so this only tells a bounded stop from one that waited
# on an output (many seconds, or for ever).
SIGNAL_BOUND_MS=${E2E_SIGNAL_BOUND_MS:-5000}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

skip() {
  echo "SKIP: $*"
  exit 77
}

need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
  done
}

# run LABEL [ARG]... : runs the app; its output goes to $OUT/LABEL.out and
# $OUT/LABEL.err, its exit status to $STATUS. Not in a pipeline: $STATUS
# would stay in the subshell; feed standard input with a redirection.
run() {
  local label=$1
  shift
  timeout --kill-after=5 "$RUN_BOUND_S" "$APP" "$@" >"$OUT/$label.out" 2>"$OUT/$label.err"
  STATUS=$?
  [ "$STATUS" -ne 124 ] && [ "$STATUS" -ne 137 ] || fail "$label: csi_app did not end within ${RUN_BOUND_S} s"
  return 0
}

expect_status() {  # LABEL WANTED
  [ "$STATUS" -eq "$2" ] || {
    cat "$OUT/$1.err" >&2
    fail "$1: exit status $STATUS, expected $2"
  }
}

expect_in() {  # LABEL out|err TEXT: the text appears as is in that stream
  grep -qF -- "$3" "$OUT/$1.$2" || {
    cat "$OUT/$1.$2" >&2
    fail "$1: '$3' not in standard ${2/err/error}"
  }
}

expect_not_in() {  # LABEL out|err TEXT
  if grep -qF -- "$3" "$OUT/$1.$2"; then
    fail "$1: '$3' unexpectedly in standard ${2/err/error}"
  fi
}

# write_script NAME LINE... : a script file in the output folder; prints its path.
write_script() {
  local path="$OUT/$1"
  shift
  printf '%s\n' "$@" >"$path"
  echo "$path"
}

# pixel PNG X Y: "R,G,B" in 0..255.
pixel() {
  convert "$1" -format "%[fx:round(255*p{$2,$3}.r)],%[fx:round(255*p{$2,$3}.g)],%[fx:round(255*p{$2,$3}.b)]" info:
}

# region PNG W H X Y: "MAX DEVIATION" of all channels over that rectangle,
# in ImageMagick's quantum; MAX 0 means black, DEVIATION 0 means uniform.
region() {
  convert "$1" -crop "$2x$3+$4+$5" +repage -format '%[max] %[standard-deviation]' info:
}

expect_size() {  # PNG W H
  local size
  size=$(convert "$1" -format '%w %h' info:) || fail "$1 is not a readable image"
  [ "$size" = "$2 $3" ] || fail "$1 is $size, expected $2 $3"
}

expect_black() {  # PNG W H X Y
  local stats
  stats=$(region "$@")
  [ "${stats%% *}" = 0 ] || fail "$1: ${2}x$3+$4+$5 is not black ($stats)"
}

expect_not_black() {  # PNG W H X Y
  local stats
  stats=$(region "$@")
  [ "${stats%% *}" != 0 ] || fail "$1: ${2}x$3+$4+$5 is black"
}

expect_pixel() {  # PNG X Y R,G,B
  local got
  got=$(pixel "$1" "$2" "$3")
  [ "$got" = "$4" ] || fail "$1: pixel $2,$3 is $got, expected $4"
}

# free_udp_port: a UDP port on this machine that no socket holds now,
# chosen at random from the dynamic range and checked against the kernel's
# table (/proc/net/udp lists each bound local port in hex).
free_udp_port() {
  local port hex tries
  for tries in $(seq 1 100); do
    port=$((49152 + RANDOM % 16000))
    hex=$(printf '%04X' "$port")
    if ! awk -v port=":$hex" 'substr($2, length($2) - 4) == port { found = 1 } END { exit !found }' \
      /proc/net/udp /proc/net/udp6 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

# $OUT/close_window WID: the close box of a window manager (lib/close_window.c).
build_close_window() {
  cc -o "$OUT/close_window" "$(dirname "${BASH_SOURCE[0]}")/close_window.c" -lX11 ||
    fail "cannot build the close helper"
}

# small_pipe FIFO: the pipe of FIFO (which the caller holds open) takes one
# page, so that a writer fills it within a few dozen lines, not a thousand.
small_pipe() {
  python3 -c 'import fcntl, os, sys
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_NONBLOCK)
fcntl.fcntl(fd, fcntl.F_SETPIPE_SZ, 4096)' "$1"
}

# start_xvfb "WxHxDEPTH [server options]": an X server of the test's own on
# a display number Xvfb picks itself and reports when it is ready
# (-displayfd), so tests that run at once never race for a number or end up
# sharing a server, as picking a free-looking one can; DISPLAY_NUMBER and
# XVFB (its pid) are set. Only local clients can reach it (-nolisten tcp).
start_xvfb() {
  local reported="$OUT/xvfb.display"
  : >"$reported"
  # shellcheck disable=SC2086  # the server options are words
  Xvfb -displayfd 3 -screen 0 $1 -nolisten tcp 3>"$reported" >"$OUT/xvfb.log" 2>&1 &
  XVFB=$!
  await test -s "$reported" || {
    cat "$OUT/xvfb.log" >&2
    fail "Xvfb did not start"
  }
  DISPLAY_NUMBER=$(tr -dc '0-9' <"$reported")
}

# Runs the calling script again under an X server of its own, once:
# run_under_xvfb "WxHxDEPTH [server options]". The server ends with it, and
# does not reset when its last client leaves (-noreset): a script's next
# viewer started just then would find no server and see its display lost.
run_under_xvfb() {
  [ -n "${E2E_UNDER_XVFB:-}" ] && return
  need Xvfb
  start_xvfb "$1 -noreset"
  E2E_UNDER_XVFB=1 DISPLAY=:$DISPLAY_NUMBER bash "$0" "$APP" "$OUT_ROOT"
  local status=$?
  kill -TERM "$XVFB" 2>/dev/null
  wait "$XVFB" 2>/dev/null
  exit $status
}

# await CONDITION...: true once the command succeeds, polled for at most
# AWAIT_BOUND_S.
await() {
  local deadline=$((SECONDS + AWAIT_BOUND_S))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.01
  done
}
