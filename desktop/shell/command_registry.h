// Native commands a page can invoke through the bridge, and the one place that
// decides whether a call may run.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "access_rules.h"
#include "app_config.h"
#include "base/error.h"

namespace stashwick::desktop {

using Json = nlohmann::json;

// Called exactly once with the command's value or the text the page's promise
// rejects with. Commands may call it later, from the main loop.
using CommandReply = std::function<void(Result<Json>)>;

struct CommandContext {
  GApplication* app = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* webView = nullptr;
  const AppConfig* config = nullptr;
};

using CommandHandler =
    std::function<void(const CommandContext& context, const Json& args, CommandReply reply)>;

class CommandRegistry {
 public:
  void add(std::string name, CommandHandler handler);
  const CommandHandler* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, CommandHandler, std::less<>> handlers_;
};

// The handler for `command` when the access rules grant it to `site`; otherwise
// the error the page sees. A granted command without a handler is reported as
// not supported, so the page can tell a refusal from a missing feature.
Result<const CommandHandler*> authorize(const CommandRegistry& registry,
                                        const std::vector<Capability>& capabilities,
                                        const CallSite& site, std::string_view command);

// The bridge's error for arguments of the wrong shape.
Error invalidArgument(std::string_view command, std::string_view detail);

// Argument readers: a member that is absent or null yields the fallback; a
// member of the wrong type is an invalid-argument error.
Result<std::string> stringArg(std::string_view command, const Json& args, const char* name);
Result<std::string> optionalStringArg(std::string_view command, const Json& args, const char* name,
                                      std::string fallback = {});
Result<bool> optionalBoolArg(std::string_view command, const Json& args, const char* name,
                             bool fallback = false);

}  // namespace stashwick::desktop
