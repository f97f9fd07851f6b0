# The web side's limits as documented: request line and headers of 8 KiB
# pass, in few large headers or many small ones, and one byte more is 431;
# a query past the limit is 414 with its line of why, never a silent close,
# however many arguments it has (one-byte ones, each a record of the
# library's, at each edge of the connection's memory), with headers, in
# pieces or after empty lines; one request a connection; 16 open requests
# are 16 (streams held open: the 17th is 503), and a client that closes
# frees its place at once.
. "$(dirname "$0")/lib/e2e.bash" "$@"
. "$(dirname "$0")/../web/web_e2e.bash"
need python3

start_viewer limits --display=headless --camera=sim --script="$(capture_script limits)"
HOSTPORT=${URL#http://}
HOSTPORT=${HOSTPORT%/}
# A real client first: with curl, 8000 one-byte arguments pass and 20000
# are refused with the line of why.
for row in "8000 200" "20000 414"; do
  read -r count wanted <<<"$row"
  query=$(printf '%*s' "$count" '' | tr ' ' '&')
  got=$(curl -s -o "$OUT/curl.body" -w '%{http_code}' --max-time "$AWAIT_BOUND_S" "${URL}state?$query")
  [ "$got" = "$wanted" ] || fail "curl, $count one-byte arguments: $got, expected $wanted"
done
grep -qx "the request's line (its path and query) is longer than 8192 bytes" "$OUT/curl.body" ||
  fail "curl, 20000 one-byte arguments: the answer does not say why: $(head -c 200 "$OUT/curl.body")"
python3 - "${HOSTPORT%:*}" "${HOSTPORT#*:}" "$AWAIT_BOUND_S" <<'PY' || fail "the limits are not as documented (above)"
import json, socket, sys, threading, time
host, port = sys.argv[1], int(sys.argv[2])
BOUND = float(sys.argv[3])  # one answer's wait, sized for a loaded machine
HP = "%s:%d" % (host, port)
failed = []
# A connection that sends nothing, open through the whole run: the door
# closes it after the idle limit (checked at the end).
idle = socket.create_connection((host, port))
idle_since = time.monotonic()

def status_of(request, keep=False):
    s = socket.create_connection((host, port))
    s.settimeout(BOUND)
    s.sendall(request)
    data = b""
    try:
        while b"\r\n" not in data:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    except socket.timeout:
        return "no answer in %g s" % BOUND, s
    line = data.split(b"\r\n")[0].decode() if data else "closed with no answer"
    if not keep:
        s.close()
    return (line.split(" ")[1] if line.startswith("HTTP/1.1 ") else line), s

def answer_of(request, s=None):
    # The status and the body of the answer, sent while the server may
    # already be answering (a refused request's rest is never read): a
    # request of a megabyte must not stall on a full socket.
    own = s is None
    if own:
        s = socket.create_connection((host, port))
    s.settimeout(BOUND)
    def send():
        try:
            s.sendall(request)
        except OSError:
            pass  # the answer, if any, is what counts
    sender = threading.Thread(target=send)
    sender.start()
    data, body, length = b"", b"", 0
    try:
        while b"\r\n\r\n" not in data:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        for field in head.split(b"\r\n")[1:]:
            name, _, value = field.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value)
        while len(body) < length:
            chunk = s.recv(65536)
            if not chunk:
                break
            body += chunk
    except socket.timeout:
        data = ("no answer in %g s" % BOUND).encode()
    except OSError as error:
        data = ("%s before an answer" % error.strerror).encode()
    sender.join()
    if own:
        s.close()
    line = data.split(b"\r\n")[0].decode(errors="replace") if data else "closed with no answer"
    return (line.split(" ")[1] if line.startswith("HTTP/1.1 ") else line), body

def ended_after(s):
    # Whether the server ends the connection (within the bound), closing or
    # resetting it.
    try:
        while s.recv(65536):
            pass
        return True
    except socket.timeout:
        return False
    except OSError:
        return True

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

def dense(total, target="/state", headers=()):
    # A request of total bytes whose query is all one-byte arguments
    # ("?&&&..."): each is a record of the library's, from the connection's
    # memory, before any handler runs.
    size = len(request(target + "?", list(headers)))
    return request(target + "?" + "&" * (total - size), list(headers))

def line_of(total):
    # A request whose line is total bytes (its end included), of one-byte
    # arguments.
    bare = "GET /state? HTTP/1.1\r\n"
    return ("GET /state?" + "&" * (total - len(bare)) + " HTTP/1.1\r\nHost: %s\r\n\r\n" % HP).encode()

MEMORY = 1280 * 1024  # the connection's memory; the library reads into half
TOO_LONG = b"the request's line (its path and query) is longer than 8192 bytes\n"
HEADERS_TOO_LARGE = b"the request's headers are larger than 8192 bytes\n"
many_headers = ["a:\r\n"] * 1000
arguments = [
    # label, request, status, body (None: any one line)
    ("8 KiB of one-byte arguments", dense(8192), "200", None),
    ("8 KiB of one-byte arguments, one byte over", dense(8193), "431", HEADERS_TOO_LARGE),
    ("a request line of 8 KiB, one-byte arguments", line_of(8192), "431", HEADERS_TOO_LARGE),
    ("a request line of 8 KiB and a byte", line_of(8193), "414", TOO_LONG),
    ("11 KiB of one-byte arguments", dense(11 * 1024), "414", TOO_LONG),
    ("11 KiB of two-byte arguments", query(11 * 1024, "a"), "414", TOO_LONG),
    ("12 KiB of two-byte arguments", query(12 * 1024, "a"), "414", TOO_LONG),
    ("one-byte arguments to just under the read half", dense(MEMORY // 2 - 4096), "414", TOO_LONG),
    ("one-byte arguments to just over the read half", dense(MEMORY // 2 + 4096), "414", TOO_LONG),
    ("one-byte arguments to just under the memory", dense(MEMORY - 64 * 1024), "414", TOO_LONG),
    ("one-byte arguments past the memory (the library's own)", dense(MEMORY + 64 * 1024), "414", None),
    ("8 KiB of 1000-byte arguments", query(8192, "a" * 999), "200", None),
    ("9 KiB of 1000-byte arguments", query(9216, "a" * 999), "414", TOO_LONG),
    ("a query of 8.4 KiB as sent, 2.8 KiB decoded", request("/state?x=" + "%41" * 2800, []), "414", TOO_LONG),
    ("1000 headers and 3900 arguments, 8 KiB", dense(8192, headers=many_headers), "200", None),
    ("1000 headers and 3900 arguments, a byte over", dense(8193, headers=many_headers), "431", HEADERS_TOO_LARGE),
    ("20 KiB of one-byte arguments and 900 KiB of headers",
     request("/state?" + "&" * 20 * 1024, ["X: " + "v" * 1000 + "\r\n"] * 900), "414", TOO_LONG),
    ("a cookie of 8000 empty parts", request("/state", ["Cookie: " + ";" * 8000 + "\r\n"]), "200", None),
    ("a cookie of 30000 empty parts", request("/state", ["Cookie: " + ";" * 30000 + "\r\n"]), "431", HEADERS_TOO_LARGE),
    ("200000 empty headers", request("/state", ["a:\r\n"] * 200000), "431", HEADERS_TOO_LARGE),
    ("a header padded with 9000 spaces", request("/state", ["X:" + " " * 9000 + "v\r\n"]), "431", HEADERS_TOO_LARGE),
    ("a head with bare line ends", ("GET /state HTTP/1.1\nHost: %s\n\n" % HP).encode(), "200", None),
    ("a line with no HTTP version (the library's own)", b"GET /state\r\n", "400", None),
    ("20 KiB of one-byte arguments, HTTP/1.0",
     dense(20 * 1024).replace(b" HTTP/1.1\r\n", b" HTTP/1.0\r\n", 1), "414", TOO_LONG),
    ("a POST with 20 KiB of one-byte arguments",
     dense(20 * 1024, "/key", ["Content-Length: 5\r\n"]) + b"key=c", "414", TOO_LONG),
    ("/", request("/", []), "200", None),
    ("/history", request("/history", []), "200", None),
    ("/metrics", request("/metrics", []), "200", None),
]
for label, req, wanted, why in arguments:
    got, body = answer_of(req)
    if got != wanted:
        failed.append("%s (%d bytes): %s, expected %s" % (label, len(req), got, wanted))
    elif why is not None and body != why:
        failed.append("%s: the answer says %r, expected %r" % (label, body[:200], why))
    elif got != "200" and body.count(b"\n") > 1:
        failed.append("%s: the answer is not one line: %r" % (label, body[:200]))

# One request a connection: the server ends it after each answer, so no
# second request reaches the library unlooked at.
single = socket.create_connection((host, port))
got, _ = answer_of(request("/state", []), single)
if got != "200" or not ended_after(single):
    failed.append("one request a connection: %s, and the connection %s" %
                  (got, "ended" if got != "200" else "was kept"))
single.close()

# The door waits for a line that comes in pieces, skips empty lines before
# it, and refuses a line past the limit before its end is in.
def trickled(pieces):
    s = socket.create_connection((host, port))
    for piece in pieces[:-1]:
        s.sendall(piece)
        time.sleep(0.2)
    got, _ = answer_of(pieces[-1], s)
    s.close()
    return got
door = [
    ("a line in three pieces", [b"GET /sta", b"te HTTP/1.1\r\nHo", ("st: %s\r\n\r\n" % HP).encode()], "200"),
    ("empty lines, then a plain request", [b"\r\n\n\r\n", request("/state", [])], "200"),
    ("empty lines, then 20 KiB of one-byte arguments", [b"\r\n" * 100, dense(20 * 1024)], "414"),
    ("9 KiB of a line with no end yet", [b"GET /state?" + b"&" * 9216], "414"),
    ("8 KiB of a line, then the rest", [dense(20 * 1024)[:8000], dense(20 * 1024)[8000:]], "414"),
    ("a line, then its headers in pieces", [b"GET /state HTTP/1.1\r\n", ("Host: %s\r\n" % HP).encode(), b"X: v\r\n\r\n"], "200"),
    ("a line, then 9 KiB of headers with no end yet", [b"GET /state HTTP/1.1\r\n", b"X: " + b"v" * 9216], "431"),
]
for label, pieces, wanted in door:
    got = trickled(pieces)
    if got != wanted:
        failed.append("%s: %s, expected %s" % (label, got, wanted))
# Half a line, then the client ends its side: closed, nothing answered.
half = socket.create_connection((host, port))
half.sendall(b"GET /state?a")
half.shutdown(socket.SHUT_WR)
if not ended_after(half):
    failed.append("half a line and the client's end: the connection was not ended")
half.close()
checked = len(rows) + len(arguments) + len(door) + 4

# 24 connections at all: with 23 more sending nothing besides the idle one,
# a 25th is closed at once; closed, they free their room at once.
silent = [socket.create_connection((host, port)) for _ in range(23)]
extra = socket.create_connection((host, port))
extra.settimeout(BOUND)
try:
    if extra.recv(1) != b"":
        failed.append("a 25th connection got bytes, expected to be closed at once")
except socket.timeout:
    failed.append("a 25th connection was not closed at once")
except OSError:
    pass  # reset: closed at once too
extra.close()
for s in silent:
    s.close()

# Every connection is closed a moment after its answer (the library's
# thread sees the client's end): the streams below need every one free.
deadline = time.monotonic() + BOUND
while True:
    got, body = answer_of(request("/state", []))
    if got == "200" and json.loads(body)["clients"] == 1:
        break
    if time.monotonic() > deadline:
        failed.append("connections still open %g s after their answers" % BOUND)
        break
    time.sleep(0.05)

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
idle.settimeout(max(1.0, idle_since + 10 + BOUND - time.monotonic()))
if not ended_after(idle):
    failed.append("a connection that sent nothing was still open after %g s (the idle limit is 10 s)"
                  % (10 + BOUND))
elif time.monotonic() - idle_since < 9:
    failed.append("a connection that sent nothing was closed after %.1f s, before the idle limit (10 s)"
                  % (time.monotonic() - idle_since))
idle.close()
for line in failed:
    print("FAIL:", line)
print("%d rows, %d failed" % (checked + 4, len(failed)))
sys.exit(1 if failed else 0)
PY
echo PASS
