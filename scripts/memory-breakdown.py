#!/usr/bin/python3
"""Where the resident memory of csi_app and of gst-launch-1.0 goes, mapping by
mapping, for the run scripts/measure-startup.py measures (one 1280x1024 frame
of videotestsrc, headless).

Each process is held just after its frame: csi_app by its script (the
`stats` line says the frame was drawn, a sleep follows), gst-launch-1.0 by an
identity element that sleeps on its one frame before fakesink takes it. Its
/proc/PID/smaps is then read and summed by what each mapping is: frame-sized
anonymous memory (in frames of 1280x1024 YUV 4:2:2; two frames allocated one
after the other can share a mapping), the heap, other
anonymous memory (thread stacks, allocator arenas, small buffers), the
program itself and each library. Shown beside each: the peak so far
(VmHWM), and the libraries only one of the two maps.

    scripts/memory-breakdown.py [--app build/csi_app] [--fps 30] [--all]
"""
import argparse
import os
import re
import subprocess
import tempfile
import time

FRAME_BYTES = 1280 * 1024 * 2
HOLD_MS = 3000


def read_smaps(pid):
    """(name, size, rss) for each mapping, in kB."""
    mappings = []
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            head = re.match(r"^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$", line)
            if head and not line.split()[0].endswith(":"):
                mappings.append([head.group(1) or "", 0, 0])
            elif line.startswith("Size:"):
                mappings[-1][1] = int(line.split()[1])
            elif line.startswith("Rss:"):
                mappings[-1][2] = int(line.split()[1])
    return mappings


def peak_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def kind_of(name, size_kb):
    if not name:
        return "frame-sized anonymous" if size_kb * 1024 >= FRAME_BYTES else "other anonymous"
    if name.startswith("["):
        return "other anonymous" if name.startswith("[stack") else name
    name = os.path.basename(name.replace(" (deleted)", ""))
    # orc writes the code it compiles to a file of a random name.
    return "orcexec.*" if name.startswith("orcexec.") else name


def frames_held(mappings):
    anonymous = summarise(mappings).get("frame-sized anonymous", 0)
    return anonymous * 1024 // FRAME_BYTES


def summarise(mappings):
    kinds = {}
    for name, size, rss in mappings:
        key = kind_of(name, size)
        kinds[key] = kinds.get(key, 0) + rss
    return kinds


def held_app(args):
    with tempfile.NamedTemporaryFile("w", suffix=".script", delete=False) as script:
        script.write(f"key C\nframes 1\nstats\nsleep {HOLD_MS}\nclose\n")
    command = [args.app, "--display=headless",
               f"--camera=gst:videotestsrc ! video/x-raw,framerate={args.fps}/1",
               f"--script={script.name}"]
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True)
    try:
        for line in process.stdout:
            if line.startswith("stats:"):
                return process.pid, peak_kb(process.pid), read_smaps(process.pid)
        raise RuntimeError(f"{args.app} ended before its frame (status {process.wait()})")
    finally:
        process.kill()
        process.wait()
        os.unlink(script.name)


def held_gst(args):
    command = ["gst-launch-1.0", "videotestsrc", "num-buffers=1", "!",
               f"video/x-raw,width=1280,height=1024,format=YUY2,framerate={args.fps}/1", "!",
               "identity", f"sleep-time={HOLD_MS * 1000}", "!", "fakesink"]
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True)
    try:
        for line in process.stdout:
            # The frame is made while the pipeline prerolls: identity sleeps
            # on it. Its memory is touched once the source has drawn it.
            if "PREROLLING" in line:
                deadline = time.monotonic() + HOLD_MS / 2000
                while time.monotonic() < deadline:
                    mappings = read_smaps(process.pid)
                    if frames_held(mappings) >= 1:
                        break
                    time.sleep(0.01)
                return process.pid, peak_kb(process.pid), mappings
        raise RuntimeError(f"gst-launch-1.0 ended early (status {process.wait()})")
    finally:
        process.kill()
        process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", default="build/csi_app")
    parser.add_argument("--fps", type=int, default=30)
    parser.add_argument("--all", action="store_true", help="list every mapping kind, not 40 kB up")
    args = parser.parse_args()
    _, app_peak, app_maps = held_app(args)
    _, gst_peak, gst_maps = held_gst(args)
    app, gst = summarise(app_maps), summarise(gst_maps)
    print(f"memory-breakdown: resident kB at the held point; peak so far csi_app {app_peak} kB "
          f"({app_peak / 1024:.1f} MiB), gst-launch-1.0 {gst_peak} kB ({gst_peak / 1024:.1f} MiB)")
    print(f"{'csi_app':>9s} {'gst-launch':>10s}  mapping")
    for key in sorted(set(app) | set(gst), key=lambda k: -max(app.get(k, 0), gst.get(k, 0))):
        a, b = app.get(key, 0), gst.get(key, 0)
        if not args.all and max(a, b) < 40:
            continue
        note = ""
        if key == "frame-sized anonymous":
            note = f" ({a * 1024 / FRAME_BYTES:.1f} / {b * 1024 / FRAME_BYTES:.1f} frames)"
        print(f"{a:9d} {b:10d}  {key}{note}")
    print(f"{sum(app.values()):9d} {sum(gst.values()):10d}  total")
    libraries = {kind_of(n, s) for n, s, _ in app_maps if ".so" in n}
    gst_libraries = {kind_of(n, s) for n, s, _ in gst_maps if ".so" in n}
    print("only csi_app maps:", " ".join(sorted(libraries - gst_libraries)) or "nothing")
    print("only gst-launch-1.0 maps:", " ".join(sorted(gst_libraries - libraries)) or "nothing")


if __name__ == "__main__":
    main()
