"""Checks a screenshot of the viewer's window for the sim's whole picture:
each of its eight bars (seven colours and black), at its place across the window's width, in
most of the rows sampled down the picture (the scrolling grey band covers
some). Usage: window_bars.py PNG X Y WIDTH HEIGHT SCREEN_W SCREEN_H STRIP"""
import subprocess
import sys

png, x0, y0, width, height, screen_w, screen_h, strip = sys.argv[1], *map(int, sys.argv[2:])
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
    x = x0 + int((index + 0.5) * screen_w / len(BARS) * scale_x)
    matches = 0
    for row in rows:
        pixel = at(x, y0 + int(row * scale_y))
        if all((value > 120) if on else (value < 60) for value, on in zip(pixel, lit)):
            matches += 1
    if matches < len(rows) // 2:
        failed.append("%s at x=%d: %d of %d rows" % (name, x, matches, len(rows)))
if failed:
    sys.exit("not the whole bars pattern: " + "; ".join(failed))
print("the whole bars pattern is in the window")
