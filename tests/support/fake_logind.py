#!/usr/bin/python3
"""A stand-in for systemd-logind on a private system bus, for the tests.

    /usr/bin/python3 fake_logind.py WORKDIR [REFUSE,...]

Starts its own dbus-daemon (config in WORKDIR, socket in WORKDIR), takes
the name org.freedesktop.login1 there and answers PowerOff(b), Suspend(b)
and Inhibit(ssss) -> h on /org/freedesktop/login1. Every call is appended
to WORKDIR/calls.log as one line; an inhibitor whose last descriptor is
closed by the client adds "Released N". Methods named in REFUSE answer
with org.freedesktop.DBus.Error.AccessDenied. When everything is ready the
bus address is written to WORKDIR/address. SIGTERM ends the fake and its
dbus-daemon. Exit code 77 when python3-dbus, python3-gi or dbus-daemon is
missing (the test then skips).
"""

import os
import signal
import subprocess
import sys

try:
    import dbus
    import dbus.mainloop.glib
    import dbus.service
    from gi.repository import GLib
except ImportError as e:  # pragma: no cover
    print("missing module:", e, file=sys.stderr)
    sys.exit(77)

CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>custom</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
"""

MANAGER = "org.freedesktop.login1.Manager"


def main():
    workdir = os.path.abspath(sys.argv[1])
    refuse = set(filter(None, (sys.argv[2] if len(sys.argv) > 2 else "").split(",")))
    log_path = os.path.join(workdir, "calls.log")

    def record(line):
        with open(log_path, "a", encoding="utf-8") as f:
            f.write(line + "\n")

    config = os.path.join(workdir, "bus.conf")
    with open(config, "w", encoding="utf-8") as f:
        f.write(CONFIG.format(socket=os.path.join(workdir, "bus.socket")))
    try:
        daemon = subprocess.Popen(
            ["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, text=True)
    except FileNotFoundError:
        sys.exit(77)
    address = daemon.stdout.readline().strip()

    def stop(*_):
        daemon.terminate()
        daemon.wait()
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)

    class Manager(dbus.service.Object):
        def __init__(self):
            super().__init__(bus, "/org/freedesktop/login1")
            self.count = 0

        def refused(self, method):
            if method in refuse:
                raise dbus.exceptions.DBusException(
                    method + " verweigert", name="org.freedesktop.DBus.Error.AccessDenied")

        @dbus.service.method(MANAGER, in_signature="b", out_signature="")
        def PowerOff(self, interactive):
            record("PowerOff interactive=%s" % bool(interactive))
            self.refused("PowerOff")

        @dbus.service.method(MANAGER, in_signature="b", out_signature="")
        def Suspend(self, interactive):
            record("Suspend interactive=%s" % bool(interactive))
            self.refused("Suspend")

        @dbus.service.method(MANAGER, in_signature="ssss", out_signature="h")
        def Inhibit(self, what, who, why, mode):
            self.refused("Inhibit")
            self.count += 1
            number = self.count
            # As logind does: the client gets one end of a pipe, the lock
            # lasts until every copy of it is closed.
            read_end, write_end = os.pipe()
            record("Inhibit %d what=%s who=%s why=%s mode=%s" % (number, what, who, why, mode))

            def released(fd, _condition):
                record("Released %d" % number)
                os.close(fd)
                return False

            GLib.io_add_watch(read_end, GLib.PRIORITY_DEFAULT, GLib.IO_HUP | GLib.IO_ERR, released)
            handle = dbus.types.UnixFd(write_end)  # a copy goes to the client
            os.close(write_end)
            return handle

    name = dbus.service.BusName("org.freedesktop.login1", bus)
    manager = Manager()
    tmp = os.path.join(workdir, "address.tmp")
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(address)
    os.rename(tmp, os.path.join(workdir, "address"))
    try:
        GLib.MainLoop().run()
    finally:
        del manager, name
        daemon.terminate()


if __name__ == "__main__":
    main()
