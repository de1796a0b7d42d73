#!/usr/bin/python3
# A seat on KDE's compositor, kwin_wayland (with_kwin.sh), through its own
# interfaces: keys and the pointer through its fake-input Wayland protocol
# (org_kde_kwin_fake_input), which kwin feeds through its own input handling
# as it does its devices' events, so they reach windows only through the
# compositor and the focus it gives; and what the screen shows through its
# org.kde.KWin.ScreenShot2 D-Bus interface.
#   usage: kde_seat.py input READY-FILE
#              writes "ready" to the file once the device is there, then
#              reads lines from stdin until it ends:
#                  key CODE 1|0   presses or releases the key of evdev keycode CODE
#                  pointer X Y    puts the pointer at X, Y of the screen
#                  quit
#          kde_seat.py shot FILE
#              writes the whole screen to FILE as 8-bit RGB and
#              "WIDTH HEIGHT" on stdout
# The protocol is spoken on the socket directly (its wire format is plain),
# so nothing but Python is needed for it.
import os
import socket
import struct
import sys
import threading


def fail(message):
    print("kde_seat: " + message, file=sys.stderr, flush=True)
    sys.exit(1)


class Wayland:
    def __init__(self):
        path = os.path.join(os.environ.get("XDG_RUNTIME_DIR", ""), os.environ.get("WAYLAND_DISPLAY", "wayland-0"))
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            self.socket.connect(path)
        except OSError as error:
            fail("cannot reach the compositor at %s: %s" % (path, error))
        self.next_id = 2
        self.received = b""

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def send(self, target, opcode, payload=b""):
        self.socket.sendall(struct.pack("<II", target, ((8 + len(payload)) << 16) | opcode) + payload)

    @staticmethod
    def string(text):
        data = text.encode() + b"\0"
        return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)

    def events(self):
        while True:
            while len(self.received) < 8:
                more = self.socket.recv(65536)
                if not more:
                    fail("the compositor closed the connection")
                self.received += more
            source, word = struct.unpack("<II", self.received[:8])
            size = word >> 16
            while len(self.received) < size:
                more = self.socket.recv(65536)
                if not more:
                    fail("the compositor closed the connection")
                self.received += more
            body, self.received = self.received[8:size], self.received[size:]
            if source == 1 and word & 0xFFFF == 0:  # wl_display.error
                length = struct.unpack("<I", body[8:12])[0]
                fail("the compositor refused a request: " + body[12:12 + length - 1].decode(errors="replace"))
            yield source, word & 0xFFFF, body

    def roundtrip(self, on_event=None):
        callback = self.new_id()
        self.send(1, 0, struct.pack("<I", callback))  # wl_display.sync
        for source, opcode, body in self.events():
            if source == callback:
                return
            if on_event:
                on_event(source, opcode, body)


def input_device(ready_file):
    wayland = Wayland()
    registry = wayland.new_id()
    wayland.send(1, 1, struct.pack("<I", registry))  # wl_display.get_registry
    found = {}

    def global_added(source, opcode, body):
        if source == registry and opcode == 0:
            name = struct.unpack("<I", body[:4])[0]
            length = struct.unpack("<I", body[4:8])[0]
            interface = body[8:8 + length - 1].decode()
            version = struct.unpack("<I", body[8 + length + (-length % 4):][:4])[0]
            found[interface] = (name, version)

    wayland.roundtrip(global_added)
    if "org_kde_kwin_fake_input" not in found:
        fail("the compositor offers no org_kde_kwin_fake_input")
    name, version = found["org_kde_kwin_fake_input"]
    if version < 4:
        fail("the compositor's fake input is of version %d, without keys (4)" % version)
    device = wayland.new_id()
    wayland.send(registry, 0, struct.pack("<I", name) + Wayland.string("org_kde_kwin_fake_input") +
                 struct.pack("<II", 4, device))  # wl_registry.bind
    wayland.send(device, 0, Wayland.string("rally tests") + Wayland.string("the game's tests play it"))
    wayland.roundtrip()
    with open(ready_file + ".part", "w") as out:
        out.write("ready\n")
    os.rename(ready_file + ".part", ready_file)
    for line in sys.stdin:
        words = line.split()
        if words[:1] == ["quit"]:
            break
        if words[:1] == ["key"] and len(words) == 3:
            wayland.send(device, 10, struct.pack("<II", int(words[1]), 1 if words[2] == "1" else 0))
        elif words[:1] == ["pointer"] and len(words) == 3:
            wayland.send(device, 9, struct.pack("<ii", int(float(words[1]) * 256), int(float(words[2]) * 256)))
        wayland.roundtrip()


def screenshot(file):
    from gi.repository import Gio, GLib

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reading, writing = os.pipe()
    data = []
    reader = threading.Thread(target=lambda: data.append(os.fdopen(reading, "rb").read()))
    reader.start()
    fds = Gio.UnixFDList.new()
    fds.append(writing)
    os.close(writing)
    try:
        reply, _ = bus.call_with_unix_fd_list_sync(
            "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureWorkspace",
            GLib.Variant("(a{sv}h)", ({"native-resolution": GLib.Variant("b", True)}, 0)),
            GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 10000, fds, None)
    except GLib.Error as error:
        fail("kwin's screenshot was refused: " + error.message)
    del fds
    reader.join(10)
    results = reply.unpack()[0]
    width, height, stride, form = (results.get(k) for k in ("width", "height", "stride", "format"))
    # QImage's 32-bit formats (RGB32, ARGB32 and premultiplied ARGB32) are
    # words 0xAARRGGBB, in memory B, G, R, A on this machine.
    if form not in (4, 5, 6):
        fail("kwin's screenshot is in a picture format this does not read: %r" % form)
    if not data or len(data[0]) < stride * height:
        fail("kwin's screenshot is short: %d bytes of %d" % (len(data[0]) if data else 0, stride * height))
    raw = data[0]
    rgb = bytearray(width * height * 3)
    for y in range(height):
        row = raw[y * stride:y * stride + width * 4]
        rgb[y * width * 3:(y + 1) * width * 3:3] = row[2::4]
        rgb[y * width * 3 + 1:(y + 1) * width * 3:3] = row[1::4]
        rgb[y * width * 3 + 2:(y + 1) * width * 3:3] = row[0::4]
    with open(file, "wb") as out:
        out.write(rgb)
    print(width, height, flush=True)


if len(sys.argv) == 3 and sys.argv[1] == "input":
    input_device(sys.argv[2])
elif len(sys.argv) == 3 and sys.argv[1] == "shot":
    screenshot(sys.argv[2])
else:
    fail("usage: kde_seat.py input READY-FILE | shot FILE")
