"""A stand-in for the desktop's session manager on the test session bus.

It takes org.gnome.SessionManager, accepts client registrations and, when a
line "end" arrives on standard input, ends the session the way a logout
does: it asks every client with QueryEndSession, and once a client has
answered it tells that client EndSession. What it sees is printed as JSON
lines on stdout after a first line "ready": {"registered": app id, "path":
client path}, {"response": [is_ok, reason], "path": client path} for each
EndSessionResponse, {"unregistered": path}, and {"call": method} for any
other method (refused). Other programs on the bus (the accessibility bus
launcher) register too.
"""
import json
import sys

from gi.repository import Gio, GLib

MANAGER = """
<node>
  <interface name="org.gnome.SessionManager">
    <method name="RegisterClient">
      <arg name="app_id" type="s" direction="in"/>
      <arg name="client_startup_id" type="s" direction="in"/>
      <arg name="client_id" type="o" direction="out"/>
    </method>
    <method name="UnregisterClient"><arg name="client_id" type="o" direction="in"/></method>
  </interface>
</node>
"""

CLIENT = """
<node>
  <interface name="org.gnome.SessionManager.ClientPrivate">
    <method name="EndSessionResponse">
      <arg name="is_ok" type="b" direction="in"/>
      <arg name="reason" type="s" direction="in"/>
    </method>
    <signal name="Stop"/>
    <signal name="QueryEndSession"><arg name="flags" type="u"/></signal>
    <signal name="EndSession"><arg name="flags" type="u"/></signal>
    <signal name="CancelEndSession"/>
  </interface>
</node>
"""

MANAGER_PATH = "/org/gnome/SessionManager"
CLIENT_INTERFACE = "org.gnome.SessionManager.ClientPrivate"

clients = []
# Client path -> "query" once asked, "end" once told the session ends.
phases = {}


def say(value):
    print(json.dumps(value), flush=True)


def main():
    loop = GLib.MainLoop()
    connection = Gio.bus_get_sync(Gio.BusType.SESSION)
    client_node = Gio.DBusNodeInfo.new_for_xml(CLIENT)

    def emit(path, name):
        phases[path] = "query" if name == "QueryEndSession" else "end"
        connection.emit_signal(None, path, CLIENT_INTERFACE, name, GLib.Variant("(u)", (0,)))

    def on_client_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "EndSessionResponse":
            say({"response": list(parameters.unpack()), "path": path})
            invocation.return_value(None)
            # Query answered: the session now ends for real.
            if phases.get(path) == "query":
                emit(path, "EndSession")
            return
        say({"call": method})
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def on_manager_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterClient":
            app_id, _ = parameters.unpack()
            client_path = f"{MANAGER_PATH}/Client{len(clients) + 1}"
            connection.register_object(client_path, client_node.interfaces[0], on_client_call, None, None)
            clients.append(client_path)
            say({"registered": app_id, "path": client_path})
            invocation.return_value(GLib.Variant("(o)", (client_path,)))
            return
        if method == "UnregisterClient":
            (client_path,) = parameters.unpack()
            say({"unregistered": client_path})
            invocation.return_value(None)
            return
        say({"call": method})
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    connection.register_object(MANAGER_PATH, Gio.DBusNodeInfo.new_for_xml(MANAGER).interfaces[0],
                               on_manager_call, None, None)

    def on_stdin(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        if line.strip() == "end":
            for path in clients:
                emit(path, "QueryEndSession")
            if not resending:
                resending.append(GLib.timeout_add(500, ask_again))
        return True

    # A client hears the query only once it has subscribed to its client
    # object's signals, which GTK does some time after RegisterClient has
    # returned; a query sent before that is lost. Clients that have not
    # answered are asked again until they do.
    resending = []

    def ask_again():
        for path, phase in phases.items():
            if phase == "query":
                connection.emit_signal(None, path, CLIENT_INTERFACE, "QueryEndSession", GLib.Variant("(u)", (0,)))
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_stdin)

    def acquired(*_):
        print("ready", flush=True)

    def lost(*_):
        print("name taken", flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(connection, "org.gnome.SessionManager", Gio.BusNameOwnerFlags.NONE,
                                   acquired, lost)
    loop.run()
    return 1


if __name__ == "__main__":
    sys.exit(main())
