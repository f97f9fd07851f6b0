# Headless start-up: the screenshot shows the control strip on top and a
# black window below it, and closing as a user would ends with status 0.
. "$(dirname "$0")/lib/e2e.bash" "$@"
need convert

script=$(write_script start.script "# nothing captured yet" "" "screenshot $OUT/start.png" "close")
run start --display=headless --script="$script"
expect_status start 0
expect_size "$OUT/start.png" 640 480
# Pictures go from row 25 down; nothing has been drawn there yet.
expect_black "$OUT/start.png" 640 455 0 25
expect_pixel "$OUT/start.png" 10 100 0,0,0
expect_pixel "$OUT/start.png" 639 479 0,0,0
# The strip holds the buttons, the gaps between them stay black.
expect_not_black "$OUT/start.png" 55 20 0 2
expect_not_black "$OUT/start.png" 50 20 300 2
expect_black "$OUT/start.png" 5 20 55 2
expect_black "$OUT/start.png" 640 2 0 0

# Another screen size: the main window covers it, still black.
script=$(write_script small.script "screenshot $OUT/small.png" "close")
run small --display=headless --screen=400x300 --script="$script"
expect_status small 0
expect_size "$OUT/small.png" 400 300
expect_black "$OUT/small.png" 400 275 0 25

# A headless script that ends without close still closes the window.
script=$(write_script ends.script "screenshot $OUT/ends.png")
run ends --display=headless --script="$script"
expect_status ends 0
expect_size "$OUT/ends.png" 640 480
echo "PASS"
