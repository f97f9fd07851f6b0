"""Checks a screenshot of the viewer's screen (a window, or the page's
picture) for the sim's bars: each of its eight bars (seven colours and
black) that the screen shows, at its place, in most of the rows sampled
down the picture (the scrolling grey band covers some). The screen sits at
X,Y in the shot, drawn WIDTH x HEIGHT; the camera's picture is PICTURE_W
wide (default the screen's width: the whole picture), so a narrower screen
shows only the bars that fall in it.
Usage: window_bars.py PNG X Y WIDTH HEIGHT SCREEN_W SCREEN_H STRIP [PICTURE_W]"""
import subprocess
import sys

png, x0, y0, width, height, screen_w, screen_h, strip = sys.argv[1], *map(int, sys.argv[2:9])
picture_w = int(sys.argv[9]) if len(sys.argv) > 9 else screen_w
BARS = [("white", (1, 1, 1)), ("yellow", (1, 1, 0)), ("cyan", (0, 1, 1)), ("green", (0, 1, 0)),
        ("magenta", (1, 0, 1)), ("red", (1, 0, 0)), ("blue", (0, 0, 1)), ("black", (0, 0, 0))]
raw = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
shot_w = int(subprocess.run(["convert", png, "-format", "%w", "info:"], capture_output=True,
                            text=True, check=True).stdout)


def at(x, y):
    i = (y * shot_w + x) * 3
    return raw[i], raw[i + 1], raw[i + 2]


scale_x, scale_y = width / screen_w, height / screen_h
picture_h = screen_h - strip
rows = [strip + picture_h * k // 10 for k in range(1, 10)]
failed = []
for index, (name, lit) in enumerate(BARS):
    centre = (index + 0.5) * picture_w / len(BARS)
    if centre >= screen_w:
        break
    x = x0 + int(centre * scale_x)
    matches = 0
    for row in rows:
        pixel = at(x, y0 + int(row * scale_y))
        if all((value > 120) if on else (value < 60) for value, on in zip(pixel, lit)):
            matches += 1
    if matches < len(rows) // 2:
        failed.append("%s at x=%d: %d of %d rows" % (name, x, matches, len(rows)))
if failed:
    sys.exit("not the bars pattern: " + "; ".join(failed))
print("the bars are there")
