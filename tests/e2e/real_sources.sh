# The real sources through the launcher: a GStreamer test pattern in both
# formats, a looping video file, sized raw files, every bad source as one
# line and status 2 with nothing left running, and a source that never
# delivers, under which every action still returns.
. "$(dirname "$0")/lib/e2e.bash" "$@"
need convert gst-launch-1.0

CAPTURE="click 27 12"
STOP="click 80 12"
SHOT="click 125 12"
RGB="click 275 12"
TOP=25
# Colour bars, 4:3, so at 640x480 the frame is the whole picture: bar 1 of
# 7 is yellow, bar 5 red.
BARS="gst:videotestsrc pattern=smpte100 ! video/x-raw,width=320,height=240"

expect_colour() {  # PNG X Y red|yellow|white
  local rgb r g b
  rgb=$(pixel "$1" "$2" "$3")
  IFS=, read -r r g b <<<"$rgb"
  case $4 in
    red) [ "$r" -gt 200 ] && [ "$g" -lt 60 ] && [ "$b" -lt 60 ] ;;
    yellow) [ "$r" -gt 200 ] && [ "$g" -gt 200 ] && [ "$b" -lt 60 ] ;;
    white) [ "$r" -gt 220 ] && [ "$g" -gt 220 ] && [ "$b" -gt 220 ] ;;
  esac || fail "$1: pixel $2,$3 is $rgb, not $4"
}

# The pattern in YUV (P), then in RGB (P), at 640x480.
script=$(write_script bars.script "key /" "key p" "screenshot $OUT/bars_yuv.png" "$RGB" "key p" \
  "screenshot $OUT/bars_rgb.png" "close")
run bars --display=headless "--camera=$BARS" --script="$script"
expect_status bars 0
for shot in bars_yuv bars_rgb; do
  expect_colour "$OUT/$shot.png" 137 $((TOP + 100)) yellow
  expect_colour "$OUT/$shot.png" 503 $((TOP + 100)) red
done

# Live capture of a file for longer than the file: it loops, and so every
# frame keeps coming (frames fails after 10 s without one).
gst-launch-1.0 -q videotestsrc num-buffers=10 pattern=white ! video/x-raw,width=160,height=120,framerate=30/1 \
  ! jpegenc ! matroskamux ! filesink location="$OUT/clip.mkv" || fail "cannot make the clip"
script=$(write_script clip.script "key /" "$CAPTURE" "frames 30" "$STOP" "screenshot $OUT/clip.png" "close")
run clip --display=headless "--camera=file:$OUT/clip.mkv" --script="$script"
expect_status clip 0
expect_colour "$OUT/clip.png" 320 $((TOP + 240)) white
expect_not_in clip err "stream lost"

# A sized raw file: two 320x240 frames, delivered at 640x480.
gst-launch-1.0 -q videotestsrc num-buffers=2 pattern=smpte100 ! video/x-raw,format=YUY2,width=320,height=240 \
  ! filesink location="$OUT/bars.yuv" || fail "cannot make the raw file"
script=$(write_script raw.script "key /" "key p" "screenshot $OUT/raw.png" "close")
run raw --display=headless "--camera=raw:$OUT/bars.yuv:320x240:range=limited:fps=30" --script="$script"
expect_status raw 0
expect_colour "$OUT/raw.png" 137 $((TOP + 100)) yellow
expect_colour "$OUT/raw.png" 503 $((TOP + 100)) red

# Every bad source: one line naming it, status 2, nothing left running
# (the script path marks this run's process).
: >"$OUT/empty.script"
printf 'not a video\n' >"$OUT/notes.txt"
mkfifo "$OUT/frames.fifo"
while IFS='|' read -r label camera words; do
  [ -n "$label" ] || continue
  run "$label" --display=headless "--camera=$camera" --script="$OUT/empty.script"
  expect_status "$label" 2
  expect_in "$label" err "$words"
  [ "$(wc -l <"$OUT/$label.err")" -eq 1 ] || { cat "$OUT/$label.err" >&2; fail "$label: not one line"; }
  if pgrep -f "$OUT/empty.script" >/dev/null; then fail "$label: csi_app left running"; fi
done <<ROWS
no_element|gst:nosuchelement|csi_app: gst camera: cannot start 'nosuchelement': no element "nosuchelement"
syntax|gst:videotestsrc !|syntax error
missing_plugin_file|gst:filesrc location=$OUT/notes.txt|Could not determine type of stream
missing_gst_file|gst:filesrc location=$OUT/missing.mkv|No such file "$OUT/missing.mkv"
missing_file|file:$OUT/missing.mkv|csi_app: file camera: cannot read '$OUT/missing.mkv': No such file or directory
text_file|file:$OUT/notes.txt|Could not determine type of stream
no_device|v4l2:$OUT/video9|Cannot identify device '$OUT/video9'
not_a_camera|v4l2:/dev/null|/dev/null
gst_fifo|gst:filesrc location=$OUT/frames.fifo|filesrc0: '$OUT/frames.fifo' is not a regular file (a FIFO)
gst_multi_fifo|gst:multifilesrc location=$OUT/frames.fifo|multifilesrc0: '$OUT/frames.fifo' is not a regular file (a FIFO)
gst_device|gst:filesrc location=/dev/zero ! rawvideoparse|'/dev/zero' is not a regular file (a character device)
raw_fifo|raw:$OUT/frames.fifo|cannot read '$OUT/frames.fifo': not a regular file (a FIFO)
raw_sized_fifo|raw:$OUT/frames.fifo:320x240|not a regular file (a FIFO)
raw_size|raw:$OUT/bars.yuv:300x240|holds 307200 bytes, not a whole number of 300x240 frames (144000 bytes each)
ROWS

# A source that never delivers (a UDP port nobody sends to): capture, stop,
# P, shot, a size step and Q each come back, each read giving up after a
# second. The figures line between two actions times each one: at worst a
# read in flight and one more read, two seconds, with slack for a loaded run.
port=$(free_udp_port) || fail "no free UDP port"
silent="gst:udpsrc address=127.0.0.1 port=$port caps=\"application/x-rtp,media=video,encoding-name=JPEG,payload=26,clock-rate=90000\" ! rtpjpegdepay ! jpegdec"
script=$(write_script silent.script "stats" "$CAPTURE" "stats" "$STOP" "stats" "key p" "stats" "$SHOT" "stats" \
  "key /" "stats" "key q")
RUN_BOUND_S=30 run silent --display=headless "--camera=$silent" --debug --script="$script"
expect_status silent 0
expect_in silent err "Pressed key 0x51"
actions=("capture" "stop" "P" "shot" "a size step")
previous=
action=0
while IFS= read -r line; do
  now=$(sed -E 's/^stats: time=([0-9.]+) .*/\1/' <<<"$line")
  if [ -n "$previous" ]; then
    awk -v a="$previous" -v b="$now" 'BEGIN { exit !(b - a <= 3.5) }' ||
      fail "silent: ${actions[$action]} took $previous to $now s"
    action=$((action + 1))
  fi
  previous=$now
done <"$OUT/silent.out"
[ $action = ${#actions[@]} ] || fail "silent: $action actions timed, not ${#actions[@]}: $(cat "$OUT/silent.out")"
echo "PASS"
