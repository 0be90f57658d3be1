// The platform commands this build provides for real. Every other granted
// command answers "not supported" (see authorize()).
#pragma once

#include "command_registry.h"

namespace stashwick::desktop {

// Application information, the read-only window and webview queries,
// toggle-maximize and the developer tools.
void registerWindowCommands(CommandRegistry& registry);

// Native dialogs: open and save.
void registerDialogCommands(CommandRegistry& registry);

// Desktop notifications.
void registerNotificationCommands(CommandRegistry& registry);

}  // namespace stashwick::desktop
