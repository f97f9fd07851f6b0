"""An X connection that dies early: listens on a display's socket, passes
each client's connection on to a real X server, and once the server has
sent its connection setup and CUT bytes more, closes both ends, as a server
that dies at that moment would. Every connection is cut so.

With "stall" after CUT, the connection is not closed but left silent
instead, as a server that hangs would leave it; "stalled" is printed then.

usage: x_cut_proxy.py LISTEN_SOCKET SERVER_SOCKET CUT [stall]
"""
import os
import selectors
import socket
import struct
import sys
import threading


def serve(client, server_path, cut):
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.connect(server_path)
    try:
        relay(client, server, cut)
    finally:
        server.close()


def relay(client, server, cut):
    selector = selectors.DefaultSelector()
    selector.register(client, selectors.EVENT_READ, server)
    selector.register(server, selectors.EVENT_READ, client)
    from_server = b""
    allowed = None  # bytes the server may still send, once the setup is known
    while True:
        for key, _ in selector.select():
            source, sink = key.fileobj, key.data
            data = source.recv(65536)
            if not data:
                return
            if source is server:
                if allowed is None:
                    from_server += data
                    if len(from_server) >= 8:
                        setup = 8 + 4 * struct.unpack("<H", from_server[6:8])[0]
                        allowed = setup + cut - len(from_server) + len(data)
                if allowed is not None:
                    data = data[: max(allowed, 0)]
                    allowed -= len(data)
                    sink.sendall(data)
                    if allowed <= 0:
                        if STALL:
                            print("stalled", flush=True)
                            threading.Event().wait()
                        return
                else:
                    sink.sendall(data)
            else:
                sink.sendall(data)


STALL = len(sys.argv) > 4 and sys.argv[4] == "stall"


def main():
    listen_path, server_path, cut = sys.argv[1], sys.argv[2], int(sys.argv[3])
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(listen_path)
    listener.listen(4)
    print("ready", flush=True)
    # SDL opens the display more than once (first to see that it is there);
    # each connection is cut the same way. Runs until it is killed.
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve_and_close, args=(client, server_path, cut), daemon=True).start()


def serve_and_close(client, server_path, cut):
    try:
        serve(client, server_path, cut)
    except OSError:
        pass
    client.close()


main()
