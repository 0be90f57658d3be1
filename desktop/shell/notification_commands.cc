/*
 * Shows desktop notifications by calling the Notify method of the freedesktop notification
 * interface on the session bus. notify reads the title and body, then a heap NotifyCall carries
 * the text, application name, desktop entry and reply through two asynchronous steps. onBus
 * obtains the bus connection and sends the call. onNotified turns the outcome into the page's
 * reply and frees the call. The permission commands answer at once without asking anything.
 */
#include <string>

#include "native_commands.h"

namespace stashwick::desktop {
namespace {

constexpr const char* kNotificationsName = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
// A notification server answers at once; one that does not is not there.
constexpr int kNotifyTimeoutMs = 5000;

struct NotifyCall {
  std::string title;
  std::string body;
  std::string appName;
  std::string desktopEntry;
  CommandReply reply;
};

std::string notifyFailure(GError* error) {
  // Both errors mean that no process owns the notification name on the bus, so the page gets
  // wording a user can act on.
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
    return "no desktop notification service is running (nothing provides " +
           std::string(kNotificationsName) + " on the session bus)";
  }
  std::string message = error->message;
  // For an error sent by the remote side, the D-Bus error name is stripped so that only the
  // server's own message remains.
  if (gchar* remote = g_dbus_error_get_remote_error(error)) {
    g_dbus_error_strip_remote_error(error);
    message = error->message;
    g_free(remote);
  }
  return "the desktop notification could not be shown: " + message;
}

void onNotified(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<NotifyCall> call(static_cast<NotifyCall*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    call->reply(fail(notifyFailure(error)));
    g_error_free(error);
    return;
  }
  g_variant_unref(reply);
  // The notification id in the reply is not used; the page gets null.
  call->reply(Json(nullptr));
}

void onBus(GObject*, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<NotifyCall*>(data);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (bus == nullptr) {
    call->reply(fail("cannot show a desktop notification: no session bus (" +
                     std::string(error->message) + ")"));
    g_error_free(error);
    // The call ends here on this path; on success, ownership passes to onNotified instead.
    delete call;
    return;
  }
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // The desktop-entry hint carries the application identifier, so the server can match the
  // notification to the program.
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(call->desktopEntry.c_str()));
  // Notify's arguments in order: app name, replaces-id 0 for a new notification, icon name,
  // summary, body, no actions, the hints, and -1 to leave the expiry to the server.
  GVariant* parameters =
      g_variant_new("(susssasa{sv}i)", call->appName.c_str(), 0u, "stashwick-web",
                    call->title.c_str(), call->body.c_str(), &actions, &hints, -1);
  g_dbus_connection_call(bus, kNotificationsName, kNotificationsPath, kNotificationsName, "Notify",
                         parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                         kNotifyTimeoutMs, nullptr, onNotified, call);
  g_object_unref(bus);
}

// Straight to the desktop's notification server over the session bus, so that
// it works whether the window shows or not, and so that a missing server is
// reported instead of the notification vanishing.
void notify(const CommandContext& context, const Json& args, CommandReply reply,
            const char* command) {
  auto title = stringArg(command, args, "title");
  if (!title) return reply(std::unexpected(title.error()));
  auto body = optionalStringArg(command, args, "body");
  if (!body) return reply(std::unexpected(body.error()));
  auto* call = new NotifyCall{.title = *title,
                              .body = *body,
                              .appName = std::string(context.config->identity.productName),
                              .desktopEntry = std::string(context.config->identity.identifier),
                              .reply = std::move(reply)};
  // Getting the bus is asynchronous as well, so the command returns before anything is shown.
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, onBus, call);
}

}  // namespace

void registerNotificationCommands(CommandRegistry& registry) {
  // Desktop notifications need no permission on Linux.
  registry.add("notification:is_permission_granted",
               [](const CommandContext&, const Json&, CommandReply reply) { reply(Json(true)); });
  registry.add(
      "notification:request_permission",
      [](const CommandContext&, const Json&, CommandReply reply) { reply(Json("granted")); });
  // Both names share one handler; the name is captured so that errors name the command the page
  // used.
  for (const char* name : {"notification:notify", "notification:show"}) {
    registry.add(name, [name](const CommandContext& context, const Json& args, CommandReply reply) {
      notify(context, args, reply, name);
    });
  }
}

}  // namespace stashwick::desktop
