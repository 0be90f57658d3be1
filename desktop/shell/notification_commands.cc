#include "native_commands.h"

namespace stashwick::desktop {
namespace {

void notify(const CommandContext& context, const Json& args, const CommandReply& reply,
            const char* command) {
  auto title = stringArg(command, args, "title");
  if (!title) return reply(std::unexpected(title.error()));
  auto body = optionalStringArg(command, args, "body");
  if (!body) return reply(std::unexpected(body.error()));
  GNotification* notification = g_notification_new(title->c_str());
  if (!body->empty()) g_notification_set_body(notification, body->c_str());
  g_application_send_notification(context.app, nullptr, notification);
  g_object_unref(notification);
  reply(Json(nullptr));
}

}  // namespace

void registerNotificationCommands(CommandRegistry& registry) {
  // Desktop notifications need no permission on Linux.
  registry.add("notification:is_permission_granted",
               [](const CommandContext&, const Json&, CommandReply reply) { reply(Json(true)); });
  registry.add(
      "notification:request_permission",
      [](const CommandContext&, const Json&, CommandReply reply) { reply(Json("granted")); });
  for (const char* name : {"notification:notify", "notification:show"}) {
    registry.add(name, [name](const CommandContext& context, const Json& args, CommandReply reply) {
      notify(context, args, reply, name);
    });
  }
}

}  // namespace stashwick::desktop
