# The web side's limits as documented: request line and headers of 8 KiB
# pass, in few large headers or many small ones, and one byte more is 431;
# a query past the limit is 414, never a silent close, however many
# arguments it has; 16 open requests are 16 (streams held open: the 17th is
# 503), and a client that closes frees its place at once.
. "$(dirname "$0")/lib/e2e.bash" "$@"
. "$(dirname "$0")/../web/web_e2e.bash"
need python3

start_viewer limits --display=headless --camera=sim --script="$(capture_script limits)"
HOSTPORT=${URL#http://}
HOSTPORT=${HOSTPORT%/}
python3 - "${HOSTPORT%:*}" "${HOSTPORT#*:}" <<'PY' || fail "the limits are not as documented (above)"
import socket, sys, time
host, port = sys.argv[1], int(sys.argv[2])
HP = "%s:%d" % (host, port)
failed = []

def status_of(request, keep=False):
    s = socket.create_connection((host, port))
    s.settimeout(15)
    s.sendall(request)
    data = b""
    try:
        while b"\r\n" not in data:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    except socket.timeout:
        return "no answer in 15 s", s
    line = data.split(b"\r\n")[0].decode() if data else "closed with no answer"
    if not keep:
        s.close()
    return (line.split(" ")[1] if line.startswith("HTTP/1.1 ") else line), s

def request(path, headers):
    return ("GET %s HTTP/1.1\r\nHost: %s\r\n%s\r\n" % (path, HP, "".join(headers))).encode()

def small_headers(total, path="/state"):
    # As many "Xn: v" lines as fit, then one filler to reach total exactly.
    base = len(request(path, []))
    lines, size = [], base
    index = 0
    while size + 64 < total:
        line = "X%d: v\r\n" % index
        lines.append(line)
        size += len(line)
        index += 1
    lines.append("Y: " + "f" * (total - size - 5) + "\r\n")
    return request(path, lines)

def query(total, argument):
    # A request of total bytes at most, its query as many arguments as fit.
    head = "GET /state?"
    tail = " HTTP/1.1\r\nHost: %s\r\n\r\n" % HP
    count = (total - len(head) - len(tail) + 1) // (len(argument) + 1)
    return (head + "&".join([argument] * count) + tail).encode()

rows = [
    ("8192 bytes of small headers", small_headers(8192), "200"),
    ("8193 bytes of small headers", small_headers(8193), "431"),
    ("one header of 8 KiB in all", request("/state", ["Y: " + "f" * (8192 - len(request("/state", [])) - 5) + "\r\n"]), "200"),
    ("600 query arguments", query(1300, "a"), "200"),
    ("4000 query arguments (8 KiB)", query(8192, "a"), "200"),
    ("4000 query arguments, one byte over", query(8192, "a").replace(b"?a&", b"?aa&", 1), "431"),
    ("5000 query arguments", query(10000, "a"), "414"),
    ("a query of 20 KiB", query(20000, "abc=def"), "414"),
]
for label, req, wanted in rows:
    assert len(req) < 30000
    got, _ = status_of(req)
    if got != wanted:
        failed.append("%s (%d bytes): %s, expected %s" % (label, len(req), got, wanted))

# 16 streams open hold every place; the 17th request is refused at once.
streams = []
for index in range(16):
    got, s = status_of(request("/stream.mjpg", []), keep=True)
    if got != "200":
        failed.append("stream %d of 16: %s" % (index + 1, got))
    streams.append(s)
got, _ = status_of(request("/state", []))
if got != "503":
    failed.append("a 17th request with 16 streams open: %s, expected 503" % got)
# One stream closed: its place is free as soon as the server sees the close.
streams.pop().close()
deadline = time.monotonic() + 10
while True:
    got, _ = status_of(request("/state", []))
    if got == "200" or time.monotonic() > deadline:
        break
    time.sleep(0.05)
if got != "200":
    failed.append("a request after one of 16 streams closed: %s, expected 200" % got)
for s in streams:
    s.close()
# Every place back: 16 at once, each answered.
deadline = time.monotonic() + 10
while True:
    held = [status_of(request("/stream.mjpg", []), keep=True) for _ in range(16)]
    served = sum(1 for got, _ in held if got == "200")
    for _, s in held:
        s.close()
    if served == 16 or time.monotonic() > deadline:
        break
    time.sleep(0.05)
if served != 16:
    failed.append("16 streams after the others closed: %d served" % served)
for line in failed:
    print("FAIL:", line)
print("%d rows, %d failed" % (len(rows) + 4, len(failed)))
sys.exit(1 if failed else 0)
PY
echo PASS
