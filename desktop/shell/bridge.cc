/*
 * Connects the interface's JavaScript to the shell's commands. A script in the page's world
 * exposes a frozen invoke function that numbers each call and sends it as JSON text in a
 * "stashwick:invoke" DOM event; a script in an isolated world, the only one given the message
 * channel, forwards that text and turns the shell's answer into a "stashwick:reply" event that the
 * page matches to its pending promise by id. On the native side onBridgeMessage checks the view's
 * origin, parses the request, authorizes it against the capabilities and hands it to the command's
 * handler, whose answer returns through PendingReply as text built by bridgeReply.
 */
#include "bridge.h"

#include <memory>
#include <vector>

namespace stashwick::desktop {
namespace {

// The same name appears as window.webkit.messageHandlers.stashwick in the bridge-world script, so
// the two must change together.
constexpr const char* kChannel = "stashwick";
constexpr const char* kBridgeWorld = "stashwick-bridge";

// Runs in the page's own world: the object the interface calls. Requests and
// replies cross to the bridge world as JSON text in DOM events.
constexpr const char* kPageScript = R"JS((() => {
  if (window.__STASHWICK_IPC__) return;
  const stringify = JSON.stringify, parse = JSON.parse, Event = CustomEvent;
  const pending = new Map();
  let nextId = 1;
  window.addEventListener('stashwick:reply', (event) => {
    let reply;
    try { reply = parse(event.detail); } catch { return; }
    const entry = reply && pending.get(reply.id);
    if (!entry) return;
    pending.delete(reply.id);
    if (reply.ok) entry.resolve(reply.value); else entry.reject(reply.error);
  });
  const invoke = (command, args) => new Promise((resolve, reject) => {
    if (typeof command !== 'string') {
      reject('the command name must be a string');
      return;
    }
    const id = nextId++;
    let request;
    try {
      request = stringify({ id, command, args: args === undefined ? {} : args });
    } catch (error) {
      reject('the arguments cannot be sent: ' + error.message);
      return;
    }
    pending.set(id, { resolve, reject });
    window.dispatchEvent(new Event('stashwick:invoke', { detail: request }));
  });
  const bridge = Object.freeze({ invoke });
  for (const name of ['__STASHWICK_IPC__', '__STASHWICK_INTERNALS__']) {
    Object.defineProperty(window, name, { value: bridge, writable: false, configurable: false });
  }
})();)JS";

// Runs in the isolated bridge world, the only world that holds the channel.
constexpr const char* kBridgeWorldScript = R"JS((() => {
  const channel = window.webkit.messageHandlers.stashwick;
  const answer = (detail) =>
    window.dispatchEvent(new CustomEvent('stashwick:reply', { detail }));
  window.addEventListener('stashwick:invoke', (event) => {
    if (typeof event.detail !== 'string') return;
    let id;
    try { id = JSON.parse(event.detail).id; } catch { return; }
    const failed = (error) => answer(JSON.stringify({ id, ok: false, error }));
    channel.postMessage(event.detail).then(
      (reply) => typeof reply === 'string' ? answer(reply) : failed('the shell did not answer'),
      (error) => failed(String(error && error.message !== undefined ? error.message : error)));
  });
})();)JS";

// Holds the channel's reply until the command answers, possibly from a later
// turn of the main loop; a command that never answers still frees it.
class PendingReply {
 public:
  // Both the reply and its JavaScript context are referenced so a handler may answer after this
  // message's signal handler has returned.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    if (reply_ != nullptr) webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // Only the first call answers: it returns the text to the page and releases the reply, and any
  // later call finds the pointer null and does nothing.
  void send(const std::string& text) {
    if (reply_ == nullptr) return;
    JSCValue* value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply_);
    reply_ = nullptr;
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// The origin is that of the view's current address, not of the frame that sent the message; a view
// with no address yields the empty origin, which isBridgeOrigin rejects.
std::string currentOrigin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri == nullptr ? "" : originOf(uri);
}

gboolean onBridgeMessage(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer data) {
  auto* endpoint = static_cast<BridgeEndpoint*>(data);
  const AppConfig& config = *endpoint->context.config;
  std::string origin = currentOrigin(endpoint->context.webView);
  // The channel is only reachable from the app's own pages; anything else is
  // dropped without an answer.
  if (!isBridgeOrigin(config.capabilities, origin)) return TRUE;

  // Only a string body is accepted; the bridge-world script always posts the event's JSON text.
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "malformed bridge message");
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  Result<BridgeRequest> request = parseBridgeRequest(text);
  g_free(text);
  if (!request) {
    webkit_script_message_reply_return_error_message(reply, request.error().message().c_str());
    return TRUE;
  }

  // Shared so copies of the answer callback can travel into a handler, while the reply is still
  // freed, unanswered, once the last copy is destroyed.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  Json id = request->id;
  CommandReply answer = [pending, id](Result<Json> result) {
    pending->send(bridgeReply(id, result));
  };
  // The site holds views into the endpoint's label and the local origin string, so it is valid
  // only for the synchronous authorize call below.
  CallSite site{.windowLabel = endpoint->windowLabel, .origin = origin};
  Result<const CommandHandler*> handler =
      authorize(*endpoint->registry, config.capabilities, site, request->command);
  if (!handler) {
    answer(std::unexpected(handler.error()));
    return TRUE;
  }
  (**handler)(endpoint->context, request->args, answer);
  return TRUE;
}

}  // namespace

Result<BridgeRequest> parseBridgeRequest(std::string_view text) {
  // With exceptions off, text that is not JSON comes back as a discarded value instead of
  // throwing.
  Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded() || !message.is_object()) return fail("malformed bridge message");
  // The id must be an integer so the page can match the reply to its call; a value such as 1.5 or
  // "1" is refused.
  if (!message.contains("id") || !message["id"].is_number_integer()) {
    return fail("malformed bridge message: missing call id");
  }
  if (!message.contains("command") || !message["command"].is_string()) {
    return fail("malformed bridge message: the command name must be a string");
  }
  BridgeRequest request{.id = message["id"],
                        .command = message["command"].get<std::string>(),
                        .args = Json::object()};
  // A missing or null args becomes an empty object; an array or scalar is refused with an error
  // naming the command.
  if (message.contains("args") && !message["args"].is_null()) {
    if (!message["args"].is_object()) {
      return fail(invalidArgument(request.command, "the arguments must be an object"));
    }
    request.args = message["args"];
  }
  return request;
}

std::string bridgeReply(const Json& id, const Result<Json>& result) {
  // The reply always carries id and ok, plus value on success or the error's message on failure;
  // the page resolves or rejects on ok.
  Json reply = {{"id", id}, {"ok", result.has_value()}};
  if (result) {
    reply["value"] = *result;
  } else {
    reply["error"] = result.error().message();
  }
  // Paths and texts from the system need not be valid UTF-8; never fail on them.
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void installBridge(WebKitUserContentManager* manager, BridgeEndpoint* endpoint) {
  std::vector<std::string> patterns;
  for (const Capability& capability : endpoint->context.config->capabilities) {
    for (std::string_view origin : capability.origins)
      patterns.push_back(std::string(origin) + "/*");
  }
  std::vector<const char*> allowList;
  for (const std::string& pattern : patterns) allowList.push_back(pattern.c_str());
  // WebKit reads the allow list as a null-terminated array; the pattern strings it points into
  // live until this function returns, past both script constructors.
  allowList.push_back(nullptr);

  WebKitUserScript* pageScript = webkit_user_script_new(
      kPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList.data(), nullptr);
  WebKitUserScript* worldScript = webkit_user_script_new_for_world(
      kBridgeWorldScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allowList.data(), nullptr);
  webkit_user_content_manager_add_script(manager, worldScript);
  webkit_user_content_manager_add_script(manager, pageScript);
  webkit_user_script_unref(worldScript);
  webkit_user_script_unref(pageScript);

  // The detailed signal fires only for messages to this channel; endpoint is passed with no
  // destroy notifier, so it must stay valid as long as the manager can emit.
  std::string signal = std::string("script-message-with-reply-received::") + kChannel;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(onBridgeMessage), endpoint);
  // Registering for the bridge world only keeps the channel out of the page's own world, where the
  // interface's code runs.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannel,
                                                                         kBridgeWorld);
}

}  // namespace stashwick::desktop
