/*
 * Holds the named command handlers, decides whether a page's call may run, and reads typed members
 * out of a command's JSON arguments. authorize consults the access rules first and only then looks
 * the command up, so a refused command gets the refusal error whether or not a handler exists. The
 * argument readers turn a member of the wrong type into the invalid-argument error, which handlers
 * pass straight back as their reply.
 */
#include "command_registry.h"

#include "base/text.h"

namespace stashwick::desktop {

void CommandRegistry::add(std::string name, CommandHandler handler) {
  // Adding a second handler under the same name replaces the earlier one instead of failing.
  handlers_.insert_or_assign(std::move(name), std::move(handler));
}

const CommandHandler* CommandRegistry::find(std::string_view name) const {
  auto it = handlers_.find(name);
  // The pointer refers into the map and lives as long as the registry; a later add under the same
  // name changes what it points at.
  return it == handlers_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandRegistry::names() const {
  std::vector<std::string> result;
  // Names come out in the map's sorted order.
  for (const auto& [name, handler] : handlers_) result.push_back(name);
  return result;
}

Result<const CommandHandler*> authorize(const CommandRegistry& registry,
                                        const std::vector<Capability>& capabilities,
                                        const CallSite& site, std::string_view command) {
  if (!isGranted(capabilities, site, command)) {
    return fail("command " + quote(command) + " is not allowed");
  }
  const CommandHandler* handler = registry.find(command);
  if (handler == nullptr) return fail("command " + quote(command) + " is not supported");
  return handler;
}

Error invalidArgument(std::string_view command, std::string_view detail) {
  return Error("invalid argument for command " + quote(command) + ": " + std::string(detail));
}

Result<std::string> stringArg(std::string_view command, const Json& args, const char* name) {
  if (!args.is_object() || !args.contains(name) || !args[name].is_string()) {
    return fail(invalidArgument(command, std::string("\"") + name + "\" must be a string"));
  }
  return args[name].get<std::string>();
}

Result<std::string> optionalStringArg(std::string_view command, const Json& args, const char* name,
                                      std::string fallback) {
  // Only absence or JSON null gives the fallback; an empty string is returned as it is.
  if (!args.is_object() || !args.contains(name) || args[name].is_null()) return fallback;
  return stringArg(command, args, name);
}

Result<bool> optionalBoolArg(std::string_view command, const Json& args, const char* name,
                             bool fallback) {
  if (!args.is_object() || !args.contains(name) || args[name].is_null()) return fallback;
  if (!args[name].is_boolean()) {
    return fail(invalidArgument(command, std::string("\"") + name + "\" must be a boolean"));
  }
  return args[name].get<bool>();
}

}  // namespace stashwick::desktop
