#!/usr/bin/python3
"""Measures start, capture, one 1280x1024 frame and exit of csi_app against
gst-launch-1.0 making and dropping one frame of the same source.

csi_app runs the script `cycles 1`, `close`: capture started, its first
frame drawn, capture stopped, the window closed.

Taken in turn (A B A B ...): each whole process's wall time, CPU time (user +
system) and peak resident memory, from the kernel's own accounting of the
finished process (wait4; the peak through GNU time). Prints the medians and the ratios csi_app /
gst-launch-1.0, and their ranges.

    scripts/measure-startup.py [--app build/csi_app] [--runs 11] [--fps 30]
        [--cores 10,11]
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time


def run(command):
    # The peak comes from GNU time, which starts the command from its own
    # small process: the kernel keeps the larger of a process's own peak and
    # that of the memory it had when it called exec, so a command exec'd
    # straight from this Python process would report Python's 14 MB as its
    # peak when its own is smaller.
    with tempfile.NamedTemporaryFile("r", suffix=".peak") as peak:
        start = time.monotonic()
        process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak.name] + command,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.monotonic() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode != 0:
            raise RuntimeError(f"{command[0]} ended with status {process.returncode}")
        return wall, usage.ru_utime + usage.ru_stime, int(peak.read().split()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", default="build/csi_app")
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--fps", type=int, default=30)
    parser.add_argument("--cores", default="10,11")
    args = parser.parse_args()
    pin = ["taskset", "-c", args.cores] if args.cores else []
    with tempfile.NamedTemporaryFile("w", suffix=".script", delete=False) as script:
        # cycles 1: start capture, wait for that start's first frame, stop.
        # (frames 1 waits for one frame more than it found when it began,
        # so a first frame drawn before the command starts, as it can be
        # within a millisecond of the start, made such runs wait for the
        # second.)
        script.write("cycles 1\nclose\n")
    csi = pin + [args.app, "--display=headless",
                 f"--camera=gst:videotestsrc ! video/x-raw,framerate={args.fps}/1",
                 f"--script={script.name}"]
    gst = pin + ["gst-launch-1.0", "-q", "videotestsrc", "num-buffers=1", "!",
                 f"video/x-raw,width=1280,height=1024,format=YUY2,framerate={args.fps}/1",
                 "!", "fakesink"]
    print(f"measure-startup: {args.runs} pairs, a {args.fps} fps source, cores "
          f"{args.cores or 'any'}, load {os.getloadavg()[0]:.1f}")
    run(csi), run(gst)  # warm the page cache and GStreamer's registry
    pairs = []
    try:
        for _ in range(args.runs):
            pairs.append((run(csi), run(gst)))
    finally:
        os.unlink(script.name)
    for index, (name, unit, scale) in enumerate(
            (("wall", "ms", 1000), ("CPU", "ms", 1000), ("peak", "MiB", 1 / 1024))):
        a = [pair[0][index] * scale for pair in pairs]
        b = [pair[1][index] * scale for pair in pairs]
        ratios = sorted(x / y for x, y in zip(a, b))
        print(f"{name:4s}  csi_app {statistics.median(a):6.1f} {unit}, gst-launch-1.0 "
              f"{statistics.median(b):6.1f} {unit}, ratio {statistics.median(ratios):.2f} "
              f"(pairs {ratios[0]:.2f} to {ratios[-1]:.2f})")


if __name__ == "__main__":
    main()
