"""Reads the first parts of the viewer's MJPEG stream as a plain HTTP client
and prints one line a part: seq, capture and send times (microseconds, "-"
when absent), the band ("-" when live), and the JPEG's size. Usage:
stream_parts.py URL PARTS BOUND_S"""
import sys
import time
import urllib.request

URL, PARTS, BOUND_S = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
deadline = time.monotonic() + BOUND_S
with urllib.request.urlopen(URL + "stream.mjpg", timeout=BOUND_S) as reply:
    for _ in range(PARTS):
        headers = {}
        line = reply.readline()
        while line in (b"\r\n", b""):
            if line == b"" or time.monotonic() > deadline:
                sys.exit("the stream ended or stalled before %d parts" % PARTS)
            line = reply.readline()
        if line.strip() != b"--frame":
            sys.exit("not a part's boundary: %r" % line)
        for line in iter(reply.readline, b"\r\n"):
            name, _, value = line.decode().partition(":")
            headers[name.strip().lower()] = value.strip()
        jpeg = reply.read(int(headers["content-length"]))
        if jpeg[:2] != b"\xff\xd8":
            sys.exit("a part that is not a JPEG")
        print(headers.get("x-frame-seq", "-"), headers.get("x-capture-time", "-"),
              headers.get("x-send-time", "-"), headers.get("x-picture", "-").replace(" ", "_"),
              len(jpeg), flush=True)
