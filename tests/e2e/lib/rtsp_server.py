# An RTSP server on 127.0.0.1 from Debian's gst-rtsp-server (python3-gi),
# serving LAUNCH at /test on a port the system picks; prints the port, then
# serves until killed. Usage: /usr/bin/python3 rtsp_server.py 'LAUNCH'
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

Gst.init(None)
server = GstRtspServer.RTSPServer()
server.set_address("127.0.0.1")
server.set_service("0")
factory = GstRtspServer.RTSPMediaFactory()
factory.set_launch(sys.argv[1])
factory.set_shared(True)
server.get_mount_points().add_factory("/test", factory)
server.attach(None)
print(server.get_bound_port(), flush=True)
GLib.MainLoop().run()
