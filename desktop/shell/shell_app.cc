/*
 * Builds and runs the desktop program. runShell names the program, opens the display, and creates
 * a Shell on the heap, because GTK callbacks hold its address. Shell::run creates the
 * GtkApplication, registers the command handlers, and connects startup and activate before
 * entering the event loop. Startup defers the daemon start to an idle callback; activate builds
 * the one window with an ephemeral WebKit view, its bridge and a navigation policy that keeps the
 * view on the app's own pages.
 */
#include "shell_app.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "asset_scheme.h"
#include "bridge.h"
#include "key_copy.h"
#include "native_commands.h"
#include "open_external.h"
#include "service_commands.h"
#include "shield_icon.h"
#include "sidecar.h"

namespace stashwick::desktop {
namespace {

void writeStandardError(std::string_view text) {
  // The flush makes each relayed chunk appear at once instead of waiting in stdio's buffer.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

class Shell {
 public:
  Shell(const AppConfig& config, ShellOptions options)
      : config_(config), options_(std::move(options)), daemon_(config, writeStandardError) {}

  int run() {
    // 1. The application, from the fixed configuration and embedded assets.
    std::string identifier(config_.identity.identifier);
    // NON_UNIQUE makes each launch its own instance, with no handover to one that is already
    // running.
    app_ = gtk_application_new(identifier.c_str(), G_APPLICATION_NON_UNIQUE);
    // 2. Platform services. The process service's spawning serves the daemon
    //    (below); its "open" and the updater's commands are granted but this
    //    build does not provide them, so they answer "not supported".
    registerWindowCommands(commands_);
    registerDialogCommands(commands_);
    registerNotificationCommands(commands_);
    // 3. The setup hook.
    g_signal_connect(app_, "startup", G_CALLBACK(+[](GApplication*, gpointer self) {
                       static_cast<Shell*>(self)->setup();
                     }),
                     this);
    // 4. The program's own commands.
    registerOpenExternal(commands_);
    registerServiceCommands(commands_, daemon_);
    registerKeyCommands(commands_);
    // 5. The window and the event loop.
    g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                       static_cast<Shell*>(self)->activate();
                     }),
                     this);
    std::string programName(config_.identity.packageName);
    // Only the program name is passed, so GApplication parses no options and opens no files from
    // our command line.
    char* argv[] = {programName.data(), nullptr};
    // Startup and then activate fire inside this call; it returns when the application quits.
    int status = g_application_run(G_APPLICATION(app_), 1, argv);
    // Releases the reference from gtk_application_new.
    g_object_unref(app_);
    return status;
  }

 private:
  // Never waits: the window opens while the daemon is looked for or started.
  // The look starts once the window is built, so that building it does not eat
  // into the bound of the health check.
  void setup() {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer self) -> gboolean {
          static_cast<Shell*>(self)->daemon_.start();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }

  void activate() {
    if (window_ != nullptr) {
      // A repeated activation raises the existing window instead of building a second one.
      gtk_window_present(window_);
      return;
    }
    const WindowConfig& settings = config_.window;
    window_ = GTK_WINDOW(gtk_application_window_new(app_));
    std::string title(settings.title);
    gtk_window_set_title(window_, title.c_str());
    gtk_window_set_default_size(window_, settings.width, settings.height);
    GdkGeometry limits{};
    limits.min_width = settings.minWidth;
    limits.min_height = settings.minHeight;
    // Only minimum sizes are set; GDK_HINT_MIN_SIZE tells GTK to read just those fields of limits.
    gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
    if (settings.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(window_, settings.resizable);
    gtk_window_set_decorated(window_, settings.decorated);
    gtk_window_set_deletable(window_, settings.closable);
    gtk_window_set_keep_above(window_, settings.alwaysOnTop);
    gtk_window_set_skip_taskbar_hint(window_, settings.skipTaskbar);
    if (settings.visibleOnAllWorkspaces) gtk_window_stick(window_);
    if (settings.maximized) gtk_window_maximize(window_);
    if (settings.fullscreen) gtk_window_fullscreen(window_);
    GdkPixbuf* icon = shieldPixbuf(32);
    gtk_window_set_icon(window_, icon);
    // The window keeps its own reference to the icon, so the one from shieldPixbuf is dropped.
    g_object_unref(icon);

    WebKitWebView* view = createWebView();
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view));
    std::string start =
        options_.startPath.empty() ? std::string(settings.startPath) : options_.startPath;
    webkit_web_view_load_uri(view, config_.assetOrigin.url(start).c_str());
    if (settings.visible) {
      gtk_widget_show_all(GTK_WIDGET(window_));
      if (settings.focused) gtk_window_present(window_);
    }
  }

  WebKitWebView* createWebView() {
    // Nothing of the page (cache, storage, cookies) is kept on disk.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    registerAssetScheme(context, config_, options_.assets);
    if (options_.prepareContext) options_.prepareContext(context);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string policy(config_.contentSecurityPolicy);
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                     "default-content-security-policy", policy.c_str(), nullptr));
    // The view holds the context and content manager now, so the references from their
    // constructors are released.
    g_object_unref(context);
    g_object_unref(content);

    // A member, so the pointer given to installBridge stays valid while the Shell lives.
    bridge_ = BridgeEndpoint{
        .registry = &commands_,
        .windowLabel = std::string(config_.window.label),
        .context = {
            .app = G_APPLICATION(app_), .window = window_, .webView = view, .config = &config_}};
    installBridge(content, &bridge_);
    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    // With file drops disabled, the view stops being a drop target.
    if (!config_.window.fileDropEnabled) gtk_drag_dest_unset(GTK_WIDGET(view));
    if (options_.prepareWebView) options_.prepareWebView(view);
    return view;
  }

  // The window shows the app's own pages only (see mayNavigateTo).
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // Requests to open new windows are always refused.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Other decisions, such as responses, keep WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A navigation with no address, or to one mayNavigateTo rejects, is ignored, so the page stays
    // where it is.
    if (uri == nullptr || !mayNavigateTo(uri, self->config_.assetOrigin.origin(),
                                         self->options_.extraNavigationOrigins)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  const AppConfig& config_;
  ShellOptions options_;
  CommandRegistry commands_;
  DaemonSupervisor daemon_;
  BridgeEndpoint bridge_;
  GtkApplication* app_ = nullptr;
  GtkWindow* window_ = nullptr;
};

}  // namespace

int runShell(const AppConfig& config, ShellOptions options) {
  std::string programName(config.identity.packageName);
  g_set_prgname(programName.c_str());
  std::string productName(config.identity.productName);
  g_set_application_name(productName.c_str());
  // The display is opened before any Shell exists, so a missing display gives a message and status
  // 1 instead of a GTK failure.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    std::fprintf(stderr, "%s: failed to run the application: cannot open display %s\n",
                 programName.c_str(), display == nullptr ? "(DISPLAY is not set)" : display);
    return 1;
  }
  auto shell = std::make_unique<Shell>(config, std::move(options));
  return shell->run();
}

}  // namespace stashwick::desktop
