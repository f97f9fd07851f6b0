#!/usr/bin/python3
"""Measures, in one run, what serving MJPEG costs csi_app against gst-launch-1.0.

The same live source (videotestsrc, 1280x1024 at 30 fps) in four processes,
taken in turn round after round: csi_app capturing with nobody watching, and
with CLIENTS clients on /stream.mjpg; gst-launch-1.0 with a fakesink, and
with jpegenc ! multipartmux ! tcpserversink and CLIENTS clients. Each
process's CPU (utime + stime from /proc/PID/stat) is read over the same
window; a frame served is a JPEG picture the first client received in it.
Prints each run's CPU a frame and each one's encode above its own no-encode
run, then the medians and the ratio csi_app / gst-launch-1.0.

    scripts/measure-mjpeg.py [--app build/csi_app] [--clients 1] [--seconds 5]
        [--rounds 3] [--cores 10,11]
"""
import argparse
import os
import re
import socket
import statistics
import subprocess
import threading
import time

WIDTH, HEIGHT, FPS, QUALITY = 1280, 1024, 30, 80
SOURCE = "videotestsrc is-live=true pattern=smpte"
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Client(threading.Thread):
    """Reads a stream and counts the JPEG pictures in it (their start marker)."""

    def __init__(self, port, request):
        super().__init__(daemon=True)
        self.port, self.request = port, request
        self.pictures = 0
        self.stop = False

    def run(self):
        deadline = time.monotonic() + 10
        while True:
            try:
                conn = socket.create_connection(("127.0.0.1", self.port), timeout=2)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        with conn:
            if self.request:
                conn.sendall(self.request)
            tail = b""
            while not self.stop:
                try:
                    data = conn.recv(1 << 20)
                except socket.timeout:
                    continue
                if not data:
                    return
                chunk = tail + data
                self.pictures += chunk.count(b"\xff\xd8\xff")
                tail = chunk[-2:]


def run_one(command, env, ready, clients, seconds, warmup=1.5):
    """Starts command, waits until ready(process) gives a port (or None),
    starts the clients, and measures CPU and pictures over the window."""
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
    try:
        port, request = ready(process)
        readers = [Client(port, request) for _ in range(clients)]
        for reader in readers:
            reader.start()
        time.sleep(warmup)
        before_cpu, before_pictures = cpu_seconds(process.pid), readers[0].pictures if readers else 0
        start = time.monotonic()
        time.sleep(seconds)
        cpu = cpu_seconds(process.pid) - before_cpu
        wall = time.monotonic() - start
        pictures = (readers[0].pictures - before_pictures) if readers else round(wall * FPS)
        peak = peak_kib(process.pid)
        for reader in readers:
            reader.stop = True
        return cpu, wall, pictures, peak
    finally:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def csi_ready(process):
    for line in process.stderr:
        found = re.search(r"http: serving http://127\.0\.0\.1:(\d+)/", line)
        if found:
            threading.Thread(target=process.stderr.read, daemon=True).start()
            port = int(found.group(1))
            return port, b"GET /stream.mjpg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
    raise RuntimeError("csi_app ended before it served")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", default="build/csi_app")
    parser.add_argument("--clients", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cores", default="", help="taskset list for the measured processes")
    args = parser.parse_args()
    pin = ["taskset", "-c", args.cores] if args.cores else []
    env = dict(os.environ)
    script = "/tmp/measure-mjpeg-%d.script" % os.getpid()
    with open(script, "w") as out:
        out.write("key C\nsleep 600000\n")
    caps = f"video/x-raw,format=I420,width={WIDTH},height={HEIGHT},framerate={FPS}/1"
    port = free_port()

    def gst_ready(process, port=port):
        return port, b""

    def gst_idle_ready(process):
        return None, b""

    csi = pin + [args.app, "--display=headless", f"--screen={WIDTH}x{HEIGHT + 25}",
                 f"--camera=gst:{SOURCE}", "--http=127.0.0.1:0", f"--script={script}"]
    gst_idle = pin + ["gst-launch-1.0", "-q"] + f"{SOURCE} ! {caps} ! fakesink".split()
    gst_encode = pin + ["gst-launch-1.0", "-q"] + (
        f"{SOURCE} ! {caps} ! jpegenc quality={QUALITY} ! multipartmux ! "
        f"tcpserversink host=127.0.0.1 port={port}").split()
    runs = {"csi idle": [], "csi served": [], "gst idle": [], "gst served": []}
    print(f"measure-mjpeg: {WIDTH}x{HEIGHT} at {FPS} fps, {args.clients} client(s), "
          f"{args.seconds:g} s a run, {args.rounds} rounds, cores {args.cores or 'any'}, "
          f"load {os.getloadavg()[0]:.1f}")
    for round_number in range(args.rounds):
        for name, command, ready, clients in (
                ("csi idle", csi, lambda p: (csi_ready(p)[0], b""), 0),
                ("gst idle", gst_idle, gst_idle_ready, 0),
                ("csi served", csi, csi_ready, args.clients),
                ("gst served", gst_encode, gst_ready, args.clients)):
            cpu, wall, pictures, peak = run_one(command, env, ready, clients, args.seconds)
            per_frame = cpu * 1000 / max(pictures, 1)
            runs[name].append((per_frame, pictures / wall, peak))
            print(f"  round {round_number + 1} {name:10s}: {per_frame:6.2f} ms CPU a frame, "
                  f"{pictures / wall:5.1f} frames/s, peak {peak / 1024:.1f} MiB")
    os.unlink(script)
    med = {name: statistics.median(r[0] for r in rows) for name, rows in runs.items()}
    csi_encode = med["csi served"] - med["csi idle"]
    gst_encode_ms = med["gst served"] - med["gst idle"]
    print(f"medians: csi_app {med['csi served']:.2f} ms a frame served "
          f"({csi_encode:.2f} above capturing alone {med['csi idle']:.2f}); gst-launch-1.0 "
          f"{med['gst served']:.2f} ({gst_encode_ms:.2f} above its fakesink run "
          f"{med['gst idle']:.2f}); ratio served {med['csi served'] / med['gst served']:.2f}x, "
          f"above each one's no-encode run {csi_encode / gst_encode_ms:.2f}x")


if __name__ == "__main__":
    main()
