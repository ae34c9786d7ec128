// A stand-in desktop notification service for end-to-end tests: it owns
// org.freedesktop.Notifications on the session bus and writes every Notify
// call as one JSON line (app name, summary, body, hints) to the file named
// by its one argument. It prints "ready" once the name is owned.
#include <gio/gio.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

namespace {

// GDBus checks incoming calls against these signatures before handle_call runs, so the argument
// types here must agree with the format strings there: the eight inputs of Notify are read as
// `susssasa{sv}i`, and its output is the `u` it returns.
constexpr const char* kInterface = R"xml(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)xml";

std::string g_log_path;
guint32 g_next_id = 1;

// Strings and booleans keep their type in the log. Every other type is logged as the text GVariant
// prints without a type annotation, so an int32 5 becomes the JSON string "5", not a number.
nlohmann::json variant_to_json(GVariant* value) {
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return g_variant_get_string(value, nullptr);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) return static_cast<bool>(g_variant_get_boolean(value));
  gchar* printed = g_variant_print(value, FALSE);
  nlohmann::json text = printed;
  g_free(printed);
  return text;
}

void handle_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                 GDBusMethodInvocation* invocation, gpointer) {
  const std::string name = method;
  if (name == "Notify") {
    const gchar* app_name = nullptr;
    guint32 replaces = 0;
    const gchar* icon = nullptr;
    const gchar* summary = nullptr;
    const gchar* body = nullptr;
    GVariantIter* actions = nullptr;
    GVariantIter* hints = nullptr;
    gint32 timeout = 0;
    // The `&s` strings point into `parameters` and must not be freed, while `as` and `a{sv}`
    // allocate iterators that are freed below.
    g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app_name, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    nlohmann::json record = {{"app_name", app_name}, {"summary", summary}, {"body", body}, {"icon", icon}};
    nlohmann::json hint_values = nlohmann::json::object();
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
      hint_values[key] = variant_to_json(value);
      // g_variant_iter_next hands over a new reference to each value, whereas the key is only
      // borrowed.
      g_variant_unref(value);
    }
    record["hints"] = hint_values;
    g_variant_iter_free(actions);
    g_variant_iter_free(hints);
    // The line is written and the file closed before the reply is sent, so a caller that has its
    // answer can already read the record. A file that cannot be opened loses the record but not
    // the reply.
    if (FILE* log = std::fopen(g_log_path.c_str(), "a")) {
      std::fprintf(log, "%s\n", record.dump().c_str());
      std::fclose(log);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", g_next_id++));
  } else if (name == "GetCapabilities") {
    const gchar* capabilities[] = {"body", "sound", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "recorder", "quorvin-tests", "1", "1.2"));
  } else {
    // Of the declared methods only CloseNotification gets here, and its reply is empty.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

const GDBusInterfaceVTable kVTable = {handle_call, nullptr, nullptr, {}};

// Runs once the bus is connected but before the name is requested, so the object is in place by
// the time a client can find the service.
void on_bus(GDBusConnection* connection, const gchar*, gpointer) {
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", info->interfaces[0], &kVTable,
                                    nullptr, nullptr, nullptr);
  g_dbus_node_info_unref(info);
}

void on_name(GDBusConnection*, const gchar*, gpointer) {
  std::printf("ready\n");
  // Output to a pipe is buffered in blocks and the main loop keeps the process running, so without
  // the flush a waiting test would not see the line.
  std::fflush(stdout);
}

// Also called when the session bus cannot be reached, not only when another process holds the
// name.
void on_name_lost(GDBusConnection*, const gchar*, gpointer) {
  std::fprintf(stderr, "could not own org.freedesktop.Notifications\n");
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: notification-recorder LOG\n");
    return 2;
  }
  g_log_path = argv[1];
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                 on_name_lost, nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
