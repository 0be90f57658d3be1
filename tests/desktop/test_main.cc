// stashwick-web-testable: the desktop program as shipped, plus what the Xvfb
// suite needs to look inside the page. Built only with the tests, never
// installed:
//   - test pages embedded under /__test__/ on the app's own origin, and the
//     same pages on a second origin, stashwick-test://foreign, that the window
//     may navigate to (to check what a foreign page can reach);
//   - STASHWICK_WEB_TEST_PAGE: the embedded path the window opens on;
//   - a report channel: every page may post text to
//     window.webkit.messageHandlers.stashwickTest, printed as "[test] <text>"
//     on standard error; each page reports "loaded <address> title=<title>".
#include <cstdio>
#include <string>

#include "app_config.h"
#include "asset_scheme.h"
#include "assets.h"
#include "shell_app.h"

namespace stashwick::desktop {

std::span<const EmbeddedAsset> embeddedTestPages();

namespace {

constexpr const char* kLoadReport = R"JS(
window.webkit.messageHandlers.stashwickTest.postMessage(
    'loaded ' + location.href + ' title=' + document.title);
)JS";

void onReport(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(value);
  std::fprintf(stderr, "[test] %s\n", text);
  std::fflush(stderr);
  g_free(text);
}

}  // namespace
}  // namespace stashwick::desktop

int main() {
  using namespace stashwick::desktop;
  static AssetBundle testPages;
  for (const EmbeddedAsset& page : embeddedTestPages()) testPages.push_back(page);
  static AppConfig foreignSite = appConfig();
  foreignSite.assetOrigin = {.scheme = "stashwick-test", .host = "foreign"};

  ShellOptions options;
  for (const EmbeddedAsset& asset : embeddedWebAssets()) options.assets.push_back(asset);
  options.assets.insert(options.assets.end(), testPages.begin(), testPages.end());
  if (const char* page = g_getenv("STASHWICK_WEB_TEST_PAGE")) options.startPath = page;
  options.extraNavigationOrigins = {foreignSite.assetOrigin.origin()};
  options.prepareContext = [](WebKitWebContext* context) {
    registerAssetScheme(context, foreignSite, testPages);
  };
  options.prepareWebView = [](WebKitWebView* view) {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    g_signal_connect(content, "script-message-received::stashwickTest", G_CALLBACK(onReport),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "stashwickTest");
    WebKitUserScript* script =
        webkit_user_script_new(kLoadReport, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  };
  return runShell(appConfig(), std::move(options));
}
