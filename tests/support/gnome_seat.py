#!/usr/bin/python3
# A remote seat on GNOME's compositor, through its own D-Bus interfaces: a
# RemoteDesktop session whose virtual keyboard types as the compositor's own
# keyboard does (keys reach windows through the compositor, as a player's
# do), and a ScreenCast of the monitor, linked to it, whose PipeWire node
# gives what the monitor shows. Writes "node N" to the file given once the
# stream is up, then reads lines from stdin until it ends:
#     key CODE 1|0    presses or releases the key of evdev keycode CODE
#     pointer X Y     puts the pointer at X, Y of the monitor cast
#     quit            stops the session
#   usage: gnome_seat.py NODE-FILE [CONNECTOR]
import sys

from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(name, path, interface, method, arguments=None, reply=None):
    return bus.call_sync(name, path, interface, method, arguments,
                         GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, 10000, None)


REMOTE = "org.gnome.Mutter.RemoteDesktop"
CAST = "org.gnome.Mutter.ScreenCast"

node_file = sys.argv[1]
connector = sys.argv[2] if len(sys.argv) > 2 else "Meta-0"

session = call(REMOTE, "/org/gnome/Mutter/RemoteDesktop", REMOTE, "CreateSession", None, "(o)").unpack()[0]
session_id = call(REMOTE, session, "org.freedesktop.DBus.Properties", "Get",
                  GLib.Variant("(ss)", (REMOTE + ".Session", "SessionId")), "(v)").unpack()[0]
cast = call(CAST, "/org/gnome/Mutter/ScreenCast", CAST, "CreateSession",
            GLib.Variant("(a{sv})", ({"remote-desktop-session-id": GLib.Variant("s", session_id)},)),
            "(o)").unpack()[0]
# The cursor left out of the picture: only the windows show.
stream = call(CAST, cast, CAST + ".Session", "RecordMonitor",
              GLib.Variant("(sa{sv})", (connector, {"cursor-mode": GLib.Variant("u", 0)})), "(o)").unpack()[0]

loop = GLib.MainLoop()


def stream_added(connection, sender, path, interface, signal, parameters):
    with open(node_file + ".part", "w") as out:
        out.write("node %d\n" % parameters.unpack()[0])
    import os
    os.rename(node_file + ".part", node_file)


bus.signal_subscribe(None, CAST + ".Stream", "PipeWireStreamAdded", stream, None,
                     Gio.DBusSignalFlags.NONE, stream_added)
call(REMOTE, session, REMOTE + ".Session", "Start")


def command(channel, condition):
    line = channel.readline()
    words = line.split()
    if not line or words[:1] == ["quit"]:
        try:
            call(REMOTE, session, REMOTE + ".Session", "Stop")
        except GLib.Error:
            pass
        loop.quit()
        return False
    if words[0] == "key" and len(words) == 3:
        call(REMOTE, session, REMOTE + ".Session", "NotifyKeyboardKeycode",
             GLib.Variant("(ub)", (int(words[1]), words[2] == "1")))
    elif words[0] == "pointer" and len(words) == 3:
        call(REMOTE, session, REMOTE + ".Session", "NotifyPointerMotionAbsolute",
             GLib.Variant("(sdd)", (stream, float(words[1]), float(words[2]))))
    return True


GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, command)
loop.run()
