// Stand-in desktop notification server for the desktop suite: owns
// org.freedesktop.Notifications on the session bus and writes one line per
// notification to LOG; creates READY once it owns the name.
//
//   stashwick-notification-standin LOG READY
#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* kInterface = R"XML(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)XML";

const char* logPath;
const char* readyPath;
guint32 lastId = 0;
GMainLoop* loop;

void onCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  std::string name(method);
  if (name == "Notify") {
    const char *app, *icon, *summary, *body;
    guint32 replaces;
    GVariant* hints = g_variant_get_child_value(parameters, 6);
    g_variant_get_child(parameters, 0, "&s", &app);
    g_variant_get_child(parameters, 1, "u", &replaces);
    g_variant_get_child(parameters, 2, "&s", &icon);
    g_variant_get_child(parameters, 3, "&s", &summary);
    g_variant_get_child(parameters, 4, "&s", &body);
    const char* entry = "";
    g_variant_lookup(hints, "desktop-entry", "&s", &entry);
    if (FILE* log = std::fopen(logPath, "a")) {
      std::fprintf(log, "app=%s icon=%s entry=%s summary=%s body=%s\n", app, icon, entry, summary,
                   body);
      std::fclose(log);
    }
    g_variant_unref(hints);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++lastId));
  } else if (name == "GetCapabilities") {
    const char* capabilities[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "stand-in", "stashwick", "1", "1.2"));
  } else {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LOG READY\n", argv[0]);
    return 2;
  }
  logPath = argv[1];
  readyPath = argv[2];
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  static const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {}};
  loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name(
      G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection* bus, const char*, gpointer data) {
        auto* info = static_cast<GDBusNodeInfo*>(data);
        g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications",
                                          info->interfaces[0], &vtable, nullptr, nullptr, nullptr);
      },
      [](GDBusConnection*, const char*, gpointer) {
        if (FILE* ready = std::fopen(readyPath, "w")) std::fclose(ready);
      },
      [](GDBusConnection*, const char*, gpointer) { g_main_loop_quit(loop); }, node, nullptr);
  g_main_loop_run(loop);
  std::fprintf(stderr, "%s: lost or could not own org.freedesktop.Notifications\n", argv[0]);
  return 1;
}
