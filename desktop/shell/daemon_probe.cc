/*
 * Runs one bounded HTTP GET against a daemon address on the GLib main loop and reports how it
 * went. probeDaemon allocates a Probe holding the session, message, cancellable, timer and
 * callback. The timer cancels the request when the bound passes. onReply runs for success, failure
 * and cancellation alike: it classifies the answer, releases every object and calls done last.
 */
#include "daemon_probe.h"

#include <libsoup/soup.h>

namespace stashwick::desktop {
namespace {

struct Probe {
  SoupSession* session;
  SoupMessage* message;
  GCancellable* cancellable;
  guint timer = 0;
  // Set only by the timer, so onReply can tell a cancellation by the bound from any other failure.
  bool timedOut = false;
  ProbeDone done;
};

void onReply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  GError* error = nullptr;
  GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
  // When the answer beats the bound, the pending timer is removed so it cannot fire on a deleted
  // Probe.
  if (probe->timer != 0) g_source_remove(probe->timer);
  ProbeResult outcome;
  if (body != nullptr) {
    outcome.httpStatus = static_cast<int>(soup_message_get_status(probe->message));
    // For example, 204 counts as answered, while 404 or 500 counts as foreign.
    outcome.outcome = outcome.httpStatus >= 200 && outcome.httpStatus < 300
                          ? ProbeResult::Outcome::kAnswered
                          : ProbeResult::Outcome::kForeign;
    g_bytes_unref(body);
  } else {
    outcome.detail = probe->timedOut ? "no answer in time" : error->message;
    g_error_free(error);
  }
  g_object_unref(probe->message);
  g_object_unref(probe->cancellable);
  g_object_unref(probe->session);
  // done is moved out before the delete so it can still run once the probe's memory is gone.
  ProbeDone done = std::move(probe->done);
  delete probe;
  done(std::move(outcome));
}

}  // namespace

void probeDaemon(const std::string& url, std::chrono::milliseconds bound, ProbeDone done) {
  // A resolver with no default proxy makes the session connect directly.
  GProxyResolver* direct = g_simple_proxy_resolver_new(nullptr, nullptr);
  auto* probe = new Probe{
      .session = soup_session_new_with_options("proxy-resolver", direct, "max-conns", 1, nullptr),
      .message = soup_message_new("GET", url.c_str()),
      .cancellable = g_cancellable_new(),
      .done = std::move(done)};
  g_object_unref(direct);
  // soup_message_new gives null for an address it cannot parse; here done runs before probeDaemon
  // returns.
  if (probe->message == nullptr) {
    g_object_unref(probe->cancellable);
    g_object_unref(probe->session);
    ProbeDone finish = std::move(probe->done);
    delete probe;
    finish({.detail = "invalid address " + url});
    return;
  }
  probe->timer = g_timeout_add(
      static_cast<guint>(bound.count()),
      +[](gpointer data) -> gboolean {
        auto* probe = static_cast<Probe*>(data);
        // Zeroed first so that onReply does not try to remove a source that is already finishing.
        probe->timer = 0;
        probe->timedOut = true;
        g_cancellable_cancel(probe->cancellable);
        return G_SOURCE_REMOVE;
      },
      probe);
  soup_session_send_and_read_async(probe->session, probe->message, G_PRIORITY_DEFAULT,
                                   probe->cancellable, onReply, probe);
}

}  // namespace stashwick::desktop
