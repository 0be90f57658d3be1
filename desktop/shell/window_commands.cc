/*
 * Answers the page's questions about the app, its window, webview and monitors, and handles two
 * toggles, from live GTK, GDK and WebKit state or from the config. Each handler in kQueries takes
 * the command context and the JSON arguments and returns one JSON value. registerWindowCommands
 * wraps each handler in a registry entry that replies at once with that value. Sizes and positions
 * go out in device pixels: logical values are multiplied by the window's scale factor, or by the
 * monitor's for monitor data. Queries that need a realized GdkWindow fall back to zeros, the inner
 * size or null until one exists.
 */
#include <webkit2/webkit2.h>

#include <string>
#include <utility>

#include "native_commands.h"

namespace stashwick::desktop {
namespace {

using Query = Json (*)(const CommandContext&, const Json& args);

Json sizeJson(int width, int height) { return {{"width", width}, {"height", height}}; }
Json positionJson(int x, int y) { return {{"x", x}, {"y", y}}; }

// Integer scale of the window; with a scale of 2, an 800x600 logical window reports 1600x1200.
int scaleOf(const CommandContext& c) { return gtk_widget_get_scale_factor(GTK_WIDGET(c.window)); }

// An unrealized window yields an empty state, so is_fullscreen and is_minimized answer false
// before the window is shown.
GdkWindowState stateOf(const CommandContext& c) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(c.window));
  return window == nullptr ? static_cast<GdkWindowState>(0) : gdk_window_get_state(window);
}

// A null monitor becomes JSON null, and a monitor without a model gets a null name. Geometry uses
// the monitor's own scale: a monitor at logical 1920,0 with scale 2 reports position 3840,0.
Json monitorJson(GdkMonitor* monitor) {
  if (monitor == nullptr) return nullptr;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model == nullptr ? Json(nullptr) : Json(model)},
          {"position", positionJson(area.x * scale, area.y * scale)},
          {"size", sizeJson(area.width * scale, area.height * scale)},
          {"scaleFactor", scale}};
}

GdkDisplay* displayOf(const CommandContext& c) {
  return gtk_widget_get_display(GTK_WIDGET(c.window));
}

Json windowList(const CommandContext& c, const Json&) {
  return Json::array({c.config->window.label});
}

// The client area in logical pixels, scaled up like every other size here.
Json innerSize(const CommandContext& c, const Json&) {
  int width = 0, height = 0;
  gtk_window_get_size(c.window, &width, &height);
  return sizeJson(width * scaleOf(c), height * scaleOf(c));
}

// The frame extents include the window manager's decorations; without a GdkWindow the inner size
// is the best answer available.
Json outerSize(const CommandContext& c, const Json& args) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(c.window));
  if (window == nullptr) return innerSize(c, args);
  GdkRectangle frame;
  gdk_window_get_frame_extents(window, &frame);
  return sizeJson(frame.width * scaleOf(c), frame.height * scaleOf(c));
}

// The client area's origin in root coordinates; it stays 0,0 while the window is unrealized.
Json innerPosition(const CommandContext& c, const Json&) {
  int x = 0, y = 0;
  if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(c.window))) {
    gdk_window_get_origin(window, &x, &y);
  }
  return positionJson(x * scaleOf(c), y * scaleOf(c));
}

Json outerPosition(const CommandContext& c, const Json&) {
  // Zero-initialised so an unrealized window reports 0,0 rather than garbage.
  GdkRectangle frame{};
  if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(c.window))) {
    gdk_window_get_frame_extents(window, &frame);
  }
  return positionJson(frame.x * scaleOf(c), frame.y * scaleOf(c));
}

Json scaleFactor(const CommandContext& c, const Json&) { return scaleOf(c); }

Json currentMonitor(const CommandContext& c, const Json&) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(c.window));
  if (window == nullptr) return nullptr;
  return monitorJson(gdk_display_get_monitor_at_window(displayOf(c), window));
}

Json primaryMonitor(const CommandContext& c, const Json&) {
  return monitorJson(gdk_display_get_primary_monitor(displayOf(c)));
}

// Missing or non-numeric x or y gives null. The device-pixel point is truncated to int and then
// divided by the window's scale, so x=3001 with scale 2 looks up logical x=1500.
Json monitorFromPoint(const CommandContext& c, const Json& args) {
  if (!args.is_object() || !args.value("x", Json()).is_number() ||
      !args.value("y", Json()).is_number()) {
    return nullptr;
  }
  int scale = scaleOf(c);
  int x = static_cast<int>(args["x"].get<double>()) / scale;
  int y = static_cast<int>(args["y"].get<double>()) / scale;
  return monitorJson(gdk_display_get_monitor_at_point(displayOf(c), x, y));
}

Json availableMonitors(const CommandContext& c, const Json&) {
  Json monitors = Json::array();
  GdkDisplay* display = displayOf(c);
  // Monitors are listed by display index, and the count is re-read on every pass.
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    monitors.push_back(monitorJson(gdk_display_get_monitor(display, i)));
  }
  return monitors;
}

// Uses the default seat's pointer and reports 0,0 when there is no seat or no pointer.
Json cursorPosition(const CommandContext& c, const Json&) {
  GdkSeat* seat = gdk_display_get_default_seat(displayOf(c));
  GdkDevice* pointer = seat == nullptr ? nullptr : gdk_seat_get_pointer(seat);
  int x = 0, y = 0;
  if (pointer != nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
  return positionJson(x * scaleOf(c), y * scaleOf(c));
}

Json title(const CommandContext& c, const Json&) {
  // An untitled window answers with an empty string instead of null.
  const char* text = gtk_window_get_title(c.window);
  return text == nullptr ? "" : text;
}

// Dark when the app prefers a dark theme or the theme name ends in "-dark" or ":dark". For
// example, "Adwaita:dark" gives dark, and "Adwaita" with the preference off gives light. The
// theme-name string from g_object_get is a copy, hence the g_free.
Json theme(const CommandContext& c, const Json&) {
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(c.window));
  gboolean preferDark = FALSE;
  char* themeName = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name",
               &themeName, nullptr);
  std::string name = themeName == nullptr ? "" : themeName;
  g_free(themeName);
  bool dark = preferDark || name.ends_with("-dark") || name.ends_with(":dark");
  return dark ? "dark" : "light";
}

Json isFullscreen(const CommandContext& c, const Json&) {
  return (stateOf(c) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}
Json isMinimized(const CommandContext& c, const Json&) {
  return (stateOf(c) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}
Json isMaximized(const CommandContext& c, const Json&) {
  return static_cast<bool>(gtk_window_is_maximized(c.window));
}
Json isFocused(const CommandContext& c, const Json&) {
  return static_cast<bool>(gtk_window_is_active(c.window));
}
Json isDecorated(const CommandContext& c, const Json&) {
  return static_cast<bool>(gtk_window_get_decorated(c.window));
}
Json isResizable(const CommandContext& c, const Json&) {
  return static_cast<bool>(gtk_window_get_resizable(c.window));
}
// Maximizable only when the config allows it and the window is resizable.
Json isMaximizable(const CommandContext& c, const Json&) {
  return c.config->window.maximizable && gtk_window_get_resizable(c.window);
}
// Minimizable and always-on-top come from the config, not from the window's current state.
Json isMinimizable(const CommandContext& c, const Json&) { return c.config->window.minimizable; }
Json isClosable(const CommandContext& c, const Json&) {
  return static_cast<bool>(gtk_window_get_deletable(c.window));
}
Json isVisible(const CommandContext& c, const Json&) {
  return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(c.window)));
}
Json isEnabled(const CommandContext& c, const Json&) {
  return static_cast<bool>(gtk_widget_is_sensitive(GTK_WIDGET(c.window)));
}
Json isAlwaysOnTop(const CommandContext& c, const Json&) { return c.config->window.alwaysOnTop; }

// Flips the maximized state and replies with null.
Json toggleMaximize(const CommandContext& c, const Json&) {
  if (gtk_window_is_maximized(c.window)) {
    gtk_window_unmaximize(c.window);
  } else {
    gtk_window_maximize(c.window);
  }
  return nullptr;
}

// The single webview, labelled like the window that holds it.
Json webviewList(const CommandContext& c, const Json&) {
  return Json::array(
      {{{"label", c.config->window.label}, {"windowLabel", c.config->window.label}}});
}

// The webview's GTK allocation, scaled to device pixels like the window queries.
Json webviewPosition(const CommandContext& c, const Json&) {
  GtkAllocation allocation;
  gtk_widget_get_allocation(GTK_WIDGET(c.webView), &allocation);
  return positionJson(allocation.x * scaleOf(c), allocation.y * scaleOf(c));
}

Json webviewSize(const CommandContext& c, const Json&) {
  GtkAllocation allocation;
  gtk_widget_get_allocation(GTK_WIDGET(c.webView), &allocation);
  return sizeJson(allocation.width * scaleOf(c), allocation.height * scaleOf(c));
}

// The inspector's own web view exists only while it is open, so its presence decides between close
// and show. Developer extras remain on after closing.
Json toggleDevtools(const CommandContext& c, const Json&) {
  // Developer extras stay off until someone asks for the tools.
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(c.webView), TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(c.webView);
  if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return nullptr;
}

Json appName(const CommandContext& c, const Json&) { return c.config->identity.productName; }
Json appVersion(const CommandContext& c, const Json&) { return c.config->identity.version; }
Json appIdentifier(const CommandContext& c, const Json&) { return c.config->identity.identifier; }
// The WebKit runtime version as "major.minor.micro".
Json frameworkVersion(const CommandContext&, const Json&) {
  return std::to_string(webkit_get_major_version()) + "." +
         std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

// Maps command names to handlers; a new query needs only a row here and a function of the Query
// shape.
constexpr std::pair<const char*, Query> kQueries[] = {
    {"app:name", appName},
    {"app:version", appVersion},
    {"app:identifier", appIdentifier},
    {"app:framework_version", frameworkVersion},
    {"window:list", windowList},
    {"window:inner_size", innerSize},
    {"window:outer_size", outerSize},
    {"window:inner_position", innerPosition},
    {"window:outer_position", outerPosition},
    {"window:scale_factor", scaleFactor},
    {"window:current_monitor", currentMonitor},
    {"window:primary_monitor", primaryMonitor},
    {"window:monitor_from_point", monitorFromPoint},
    {"window:available_monitors", availableMonitors},
    {"window:cursor_position", cursorPosition},
    {"window:title", title},
    {"window:theme", theme},
    {"window:is_fullscreen", isFullscreen},
    {"window:is_minimized", isMinimized},
    {"window:is_maximized", isMaximized},
    {"window:is_focused", isFocused},
    {"window:is_decorated", isDecorated},
    {"window:is_resizable", isResizable},
    {"window:is_maximizable", isMaximizable},
    {"window:is_minimizable", isMinimizable},
    {"window:is_closable", isClosable},
    {"window:is_visible", isVisible},
    {"window:is_enabled", isEnabled},
    {"window:is_always_on_top", isAlwaysOnTop},
    {"window:toggle_maximize", toggleMaximize},
    {"webview:list", webviewList},
    {"webview:position", webviewPosition},
    {"webview:size", webviewSize},
    {"webview:toggle_devtools", toggleDevtools},
};

}  // namespace

// Each lambda captures its function pointer by value and calls reply exactly once, synchronously,
// with the handler's result.
void registerWindowCommands(CommandRegistry& registry) {
  for (const auto& [name, query] : kQueries) {
    registry.add(name, [query](const CommandContext& context, const Json& args,
                               CommandReply reply) { reply(query(context, args)); });
  }
}

}  // namespace stashwick::desktop
