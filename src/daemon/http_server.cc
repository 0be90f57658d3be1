#include "daemon/http_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>

#include "daemon/http_listener.h"
#include "daemon/http_reply.h"
#include "daemon/log.h"
#include "daemon/routes.h"

namespace stashwick::daemon {
namespace {

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

// Guards that need no body: who is asking, and from which page.
HandlerResponse guard(const Request& req, Response& res) {
  const std::string host = req.get_header_value("Host");
  const std::string origin = req.get_header_value("Origin");
  GuardRequest in;
  in.method = req.method;
  in.path = req.path;
  in.host = host;
  if (req.has_header("Origin")) in.origin = origin;
  in.privateNetworkPreflight = req.has_header("Access-Control-Request-Private-Network");
  in.bodyFramed = req.has_header("Content-Length") || req.has_header("Transfer-Encoding");
  GuardVerdict verdict = guardRequest(in);
  for (const auto& [name, value] : verdict.headers) res.set_header(name, value);
  switch (verdict.action) {
    case GuardVerdict::Action::kAnswer:
      if (verdict.status >= 400) {
        sendError(res, verdict.status, verdict.code, verdict.message);
      } else {
        res.status = verdict.status;
      }
      return HandlerResponse::Handled;
    case GuardVerdict::Action::kRouteWithoutBody:
      // The library would wait for a body until the connection closes; this request has none.
      // The request object is the library's own, not a constant one.
      const_cast<Request&>(req).headers.emplace("Content-Length", "0");
      return HandlerResponse::Unhandled;
    case GuardVerdict::Action::kRoute:
      break;
  }
  return HandlerResponse::Unhandled;
}

void answerLibraryError(const Router& router, const Request& req, Response& res) {
  if (!res.body.empty()) return;
  switch (res.status) {
    case 404:
      router.answerUnrouted(req, res);
      break;
    case 413:
      sendError(res, 413, "PAYLOAD_TOO_LARGE", "request body too large");
      break;
    case 400:
      sendError(res, 400, "BAD_REQUEST", "malformed HTTP request");
      break;
    default:
      sendError(res, res.status, "HTTP_" + std::to_string(res.status),
                "HTTP error " + std::to_string(res.status));
  }
}

void answerException(const Request& req, Response& res, std::exception_ptr ep) {
  std::string what = "unknown exception";
  try {
    std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  logLine("internal error in " + req.method + " " + req.path + ": " + what);
  sendError(res, 500, "INTERNAL", "internal error");
}

void logRequest(const Request& req, const Response& res) {
  // Polling reads would drown everything else; they are logged only when they fail. The path
  // is the caller's (decoded) text: logLine writes its control characters as escapes.
  if ((req.method == "GET" || req.method == "OPTIONS") && res.status < 400) return;
  logLine(req.method + " " + req.path + " " + std::to_string(res.status));
}

ConnectionLimits limitsFor(const ServerOptions& options) {
  ConnectionLimits limits;
  limits.request.maxBodyBytes = options.maxBodyBytes;
  // Event streams hold a worker each; the others stay free for ordinary requests.
  limits.workers = static_cast<size_t>(std::max(options.maxEventStreams, 0)) + 16;
  limits.ownUserOnly = options.ownUserOnly;
  return limits;
}

}  // namespace

HttpServer::HttpServer(Backend& backend, ServerOptions options)
    : backend_(backend),
      options_(std::move(options)),
      server_(std::make_unique<HttpListener>(limitsFor(options_))),
      router_(std::make_unique<Router>(*server_)),
      streams_(options_.maxEventStreams) {
  configure();
  installHooks();
  routes();
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::configure() {
  // Connections, limits and deadlines are the listener's (http_listener.h); this bound is a
  // second line behind its framing check.
  // (Accepted connections get TCP_NODELAY there too: replies are not held back for the
  // client's delayed acknowledgement.)
  server_->set_payload_max_length(options_.maxBodyBytes);
}

void installRequestHooks(httplib::Server& server, const Router& router) {
  server.set_pre_routing_handler(guard);
  server.set_error_handler(
      [&router](const Request& req, Response& res) { answerLibraryError(router, req, res); });
  server.set_exception_handler(answerException);
  server.set_logger(logRequest);
}

void HttpServer::installHooks() { installRequestHooks(*server_, *router_); }

void HttpServer::routes() {
  Router& router = *router_;
  Backend& b = backend_;
  addAccountRoutes(router, b.account());
  addJobRoutes(router, b.jobs(), streams_);
  addSnapshotRoutes(router, b.snapshots());
  addMaintenanceRoutes(router, b.snapshots());
  addSettingsRoutes(router, b.settings(), b.schedules());
  addUpdateRoutes(router, b.updates(), b.services());
  addRepositoryRoutes(router, b.repository());
}

Result<int> HttpServer::start() {
  const ListenAddress& at = options_.listen;
  std::string shown = at.host.find(':') != std::string::npos ? "[" + at.host + "]" : at.host;
  auto bound = server_->bind(at.host, at.port);
  if (!bound) {
    return fail("cannot listen on " + shown + ":" + std::to_string(at.port) +
                ": the address is in use or not available (is another stashwick-backend "
                "running?)");
  }
  port_ = *bound;
  thread_ = std::thread([this] {
    server_->serve();
    listenEnded_ = true;
  });
  logLine("listening on http://" + shown + ":" + std::to_string(port_) + "/api/v1/");
  return port_;
}

void HttpServer::stop() {
  streams_.stop();
  if (server_) server_->shutdown();
  if (thread_.joinable()) thread_.join();
}

}  // namespace stashwick::daemon
