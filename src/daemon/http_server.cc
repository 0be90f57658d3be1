#include "daemon/http_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <regex>

#include "base/text.h"
#include "daemon/log.h"

namespace stashwick::daemon {
namespace {

using httplib::Request;
using httplib::Response;
using Json = api::Json;

constexpr std::string_view kApiRoot = "/api/v1/";
constexpr auto kRequestBudget = std::chrono::minutes(10);
constexpr auto kKeepAliveEvery = std::chrono::seconds(15);

void sendJson(Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(api::dumpJson(body), "application/json");
}

void sendError(Response& res, int status, std::string code, std::string message) {
  api::ErrorReply reply;
  reply.error = std::move(message);
  reply.code = std::move(code);
  sendJson(res, status, reply);
}

void sendError(Response& res, const Error& err) {
  int status = err.status();
  std::string code = err.code();
  if (status == 0) {
    if (err.is(ErrorKind::kNotFound)) {
      status = 404;
      code = "NOT_FOUND";
    } else if (err.is(ErrorKind::kDeadlineExceeded)) {
      status = 504;
      code = "TIMEOUT";
    } else {
      status = 500;
      code = "INTERNAL";
    }
  }
  if (status >= 500) logLine("error " + std::to_string(status) + ": " + err.message());
  sendError(res, status, code.empty() ? "ERROR" : code, err.message());
}

template <typename T>
void sendResult(Response& res, const Result<T>& result) {
  if (result) {
    sendJson(res, 200, Json(*result));
  } else {
    sendError(res, result.error());
  }
}

// Decodes the body into a record; an empty body gives the record's defaults unless required.
template <typename T>
std::optional<T> readBody(const Request& req, Response& res, bool required) {
  if (trimSpace(req.body).empty()) {
    if (required) {
      sendError(res, 400, "BAD_REQUEST", "a JSON request body is required");
      return std::nullopt;
    }
    return T{};
  }
  auto parsed = api::parseJson(req.body);
  if (!parsed || !parsed->is_object()) {
    sendError(res, 400, "BAD_REQUEST",
              "invalid request body: " +
                  (parsed ? std::string("expected a JSON object") : parsed.error().message()));
    return std::nullopt;
  }
  T out{};
  if (auto read = api::readValue(*parsed, out, "body"); !read) {
    sendError(res, 400, "BAD_REQUEST", "invalid request body: " + read.error().message());
    return std::nullopt;
  }
  return out;
}

api::JobDetail jobDetail(const JobInfo& job) {
  api::JobDetail d;
  d.job.id = job.id;
  d.job.type = job.type;
  d.job.status = job.status;
  d.job.progress = job.progress;
  d.job.createdAt = job.createdAt;
  d.job.startedAt = job.startedAt;
  d.job.completedAt = job.completedAt;
  d.job.error = job.error;
  for (const auto& [key, value] : job.metadata.items()) d.job.metadata[key] = value;
  d.paths = api::List<std::string>(job.paths);
  return d;
}

// The reply to a start request: the job under "id" (desktop) and "job_id" (command line).
Json startReply(const JobInfo& job, bool restore) {
  Time started = job.startedAt.isZero() ? job.createdAt : job.startedAt;
  Json j;
  if (restore) {
    api::RestoreStartReply r;
    r.started.jobId = job.id;
    r.started.status = job.status;
    r.started.progress = job.progress;
    r.started.startedAt = started;
    j = r;
  } else {
    api::BackupStartReply r;
    r.started.jobId = job.id;
    r.started.status = job.status;
    r.started.progress = job.progress;
    r.started.startedAt = started;
    j = r;
  }
  j["type"] = job.type;
  j["created_at"] = job.createdAt;
  j["paths"] = job.paths;
  return j;
}

Context requestContext() { return Context::withTimeout(kRequestBudget); }

std::string sseEvent(const JobInfo& job, std::string_view name, const Json& data) {
  std::string out = "id: " + std::to_string(job.version) + "\nevent: ";
  out += name;
  out += "\ndata: ";
  out += api::dumpJson(data);
  out += "\n\n";
  return out;
}

}  // namespace

bool isLoopbackHostHeader(std::string_view host) {
  std::string h = toLower(host);
  std::string name;
  if (h.starts_with("[")) {
    size_t close = h.find(']');
    if (close == std::string::npos) return false;
    name = h.substr(0, close + 1);
    std::string rest = h.substr(close + 1);
    if (!rest.empty() && (rest.front() != ':' || rest.size() == 1 ||
                          rest.find_first_not_of("0123456789", 1) != std::string::npos)) {
      return false;
    }
  } else {
    size_t colon = h.find(':');
    name = h.substr(0, colon);
    if (colon != std::string::npos) {
      std::string port = h.substr(colon + 1);
      if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos) return false;
    }
  }
  return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

bool isAllowedOrigin(std::string_view origin) {
  for (const char* allowed : kAllowedOrigins) {
    if (origin == allowed) return true;
  }
  return false;
}

bool isJsonContentType(std::string_view contentType) {
  std::string type = toLower(trimSpace(contentType.substr(0, contentType.find(';'))));
  return type == "application/json";
}

HttpServer::HttpServer(Backend& backend, ServerOptions options)
    : backend_(backend),
      options_(std::move(options)),
      server_(std::make_unique<httplib::Server>()) {
  routes();
}

HttpServer::~HttpServer() { stop(); }

Result<int> HttpServer::start() {
  const ListenAddress& at = options_.listen;
  int port = at.port;
  if (port == 0) {
    port = server_->bind_to_any_port(at.host);
    if (port <= 0) port = -1;
  } else if (!server_->bind_to_port(at.host, port)) {
    port = -1;
  }
  std::string shown = at.host.find(':') != std::string::npos ? "[" + at.host + "]" : at.host;
  if (port < 0) {
    return fail("cannot listen on " + shown + ":" + std::to_string(at.port) +
                ": the address is in use or not available (is another stashwick-backend "
                "running?)");
  }
  port_ = port;
  // The library listens with a backlog of 5, too few for a burst of clients on a busy machine
  // (connections beyond it are reset). Listening again only enlarges the queue.
  if (listenSocket_ >= 0) ::listen(listenSocket_, SOMAXCONN);
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    listenEnded_ = true;
  });
  // stop() only takes effect once the serving loop runs; wait for it, so that a stop right
  // after the start is not lost.
  while (!server_->is_running() && !listenEnded_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  logLine("listening on http://" + shown + ":" + std::to_string(port_) + "/api/v1/");
  return port_;
}

void HttpServer::stop() {
  stopping_ = true;
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

void HttpServer::routes() {
  httplib::Server& s = *server_;
  struct Route {
    std::regex pattern;
    std::string method;
    std::function<void(const Request&, Response&)> handler;
  };
  auto table = std::make_shared<std::vector<Route>>();

  // 404 for an unknown path, 405 (with Allow) for a known path and another method.
  auto notFound = [table](const Request& req, Response& res) {
    std::string allowed;
    for (const Route& route : *table) {
      if (std::regex_match(req.path, route.pattern) &&
          allowed.find(route.method) == std::string::npos) {
        allowed += allowed.empty() ? route.method : ", " + route.method;
      }
    }
    if (!allowed.empty()) {
      res.set_header("Allow", allowed);
      sendError(res, 405, "METHOD_NOT_ALLOWED",
                "method " + req.method + " is not allowed for " + req.path);
    } else {
      sendError(res, 404, "NOT_FOUND", "not found: " + req.method + " " + req.path);
    }
  };

  s.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // The library's default adds SO_REUSEPORT, which would let a second daemon share the port
  // and take every other request. Only a quick rebind after a restart is wanted.
  s.set_socket_options([this](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listenSocket_ = sock;
  });
  s.set_payload_max_length(options_.maxBodyBytes);
  s.set_keep_alive_timeout(5);

  // Guards that need no body: who is asking, and from which page.
  s.set_pre_routing_handler([table, notFound](const Request& req, Response& res) {
    res.set_header("Cache-Control", "no-store");
    if (!isLoopbackHostHeader(req.get_header_value("Host"))) {
      res.set_header("Connection", "close");
      sendError(res, 403, "FORBIDDEN_HOST",
                "request refused: the Host header must name the local host (127.0.0.1, "
                "localhost or [::1])");
      return httplib::Server::HandlerResponse::Handled;
    }
    bool hasOrigin = req.has_header("Origin");
    std::string origin = req.get_header_value("Origin");
    if (hasOrigin && !isAllowedOrigin(origin)) {
      res.set_header("Connection", "close");
      sendError(res, 403, "FORBIDDEN_ORIGIN",
                "request refused: pages from " + quote(origin) + " may not use this API");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (hasOrigin) {
      res.set_header("Access-Control-Allow-Origin", origin);
      res.set_header("Vary", "Origin");
      res.set_header("Access-Control-Expose-Headers", "X-Artifact-SHA256, X-Artifact-Size");
    }
    if (req.method == "OPTIONS") {
      res.set_header("Allow", "GET, POST, PUT, DELETE, OPTIONS");
      if (hasOrigin) {
        res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
        res.set_header("Access-Control-Allow-Headers", "Content-Type, Accept, Cache-Control");
        res.set_header("Access-Control-Max-Age", "600");
        if (req.has_header("Access-Control-Request-Private-Network")) {
          res.set_header("Access-Control-Allow-Private-Network", "true");
        }
      }
      res.status = 204;
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!std::string_view(req.path).starts_with(kApiRoot)) {
      sendError(res, 404, "NOT_FOUND", "not found: " + req.path);
      return httplib::Server::HandlerResponse::Handled;
    }
    // A request without Content-Length or Transfer-Encoding has no body (RFC 9112, 6.3), but
    // the HTTP library would wait for one until the connection closes. Such requests are
    // dispatched here, with their empty body.
    bool bodyMethod = req.method == "POST" || req.method == "PUT" || req.method == "PATCH" ||
                      req.method == "DELETE";
    if (bodyMethod && !req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
      Request bodiless = req;
      for (const Route& route : *table) {
        if (route.method == req.method &&
            std::regex_match(bodiless.path, bodiless.matches, route.pattern)) {
          route.handler(bodiless, res);
          return httplib::Server::HandlerResponse::Handled;
        }
      }
      notFound(req, res);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  using Handler = std::function<void(const Request&, Response&)>;
  auto add = [&s, table](const std::string& method, const std::string& path, Handler handler) {
    std::string pattern = "/api/v1" + path;
    Handler wrapped = [handler = std::move(handler)](const Request& req, Response& res) {
      // The body has been read; a browser form or a stray client may not post other types.
      if (!req.body.empty() && !isJsonContentType(req.get_header_value("Content-Type"))) {
        sendError(res, 415, "UNSUPPORTED_MEDIA_TYPE",
                  "request bodies must be JSON (Content-Type: application/json)");
        return;
      }
      handler(req, res);
    };
    table->push_back(Route{std::regex(pattern), method, wrapped});
    if (method == "GET") s.Get(pattern, wrapped);
    if (method == "POST") s.Post(pattern, wrapped);
    if (method == "PUT") s.Put(pattern, wrapped);
    if (method == "DELETE") s.Delete(pattern, wrapped);
  };

  s.set_error_handler([notFound](const Request& req, Response& res) {
    if (!res.body.empty()) return;
    switch (res.status) {
      case 404:
        notFound(req, res);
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
  });

  s.set_exception_handler([](const Request& req, Response& res, std::exception_ptr ep) {
    std::string what = "unknown exception";
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    logLine("internal error in " + req.method + " " + req.path + ": " + what);
    sendError(res, 500, "INTERNAL", "internal error");
  });

  s.set_logger([](const Request& req, const Response& res) {
    // Polling reads would drown everything else; they are logged only when they fail.
    if (req.method == "GET" && res.status < 400) return;
    if (req.method == "OPTIONS" && res.status < 400) return;
    logLine(req.method + " " + req.path + " " + std::to_string(res.status));
  });

  Backend& b = backend_;

  // ---- Status and account ----------------------------------------------------------
  add("GET", "/health", [&b](const Request&, Response& res) { sendJson(res, 200, b.health()); });
  add("GET", "/status", [&b](const Request&, Response& res) { sendJson(res, 200, b.status()); });
  add("GET", "/status/tor",
      [&b](const Request&, Response& res) { sendJson(res, 200, b.torStatus()); });
  add("GET", "/status/server",
      [&b](const Request&, Response& res) { sendJson(res, 200, b.serverStatus()); });
  add("GET", "/account",
      [&b](const Request&, Response& res) { sendResult(res, b.account(requestContext())); });
  add("POST", "/account/register", [&b](const Request& req, Response& res) {
    auto body = readBody<api::RegisterRequest>(req, res, false);
    if (body) sendResult(res, b.registerAccount(requestContext(), *body));
  });
  add("POST", "/account/payment", [&b](const Request& req, Response& res) {
    auto body = readBody<api::PaymentRequest>(req, res, true);
    if (body) sendResult(res, b.createXmrPayment(*body));
  });
  add("POST", "/account/payment/ltc", [&b](const Request& req, Response& res) {
    auto body = readBody<api::LtcPaymentRequest>(req, res, true);
    if (body) sendResult(res, b.createLtcPayment(*body));
  });
  add("GET", "/account/payment/ltc/status",
      [&b](const Request&, Response& res) { sendResult(res, b.ltcPaymentStatus()); });
  add("GET", "/credentials",
      [&b](const Request&, Response& res) { sendResult(res, b.credentials()); });
  add("POST", "/credentials/rotate",
      [&b](const Request&, Response& res) { sendResult(res, b.rotateCredentials()); });

  // ---- Backups, restores, snapshots --------------------------------------------------
  add("POST", "/backup/start", [&b](const Request& req, Response& res) {
    auto body = readBody<api::BackupRequest>(req, res, false);
    if (!body) return;
    auto job = b.startBackup(requestContext(), *body);
    if (!job) return sendError(res, job.error());
    sendJson(res, 200, startReply(*job, false));
  });
  add("POST", "/restore/start", [&b](const Request& req, Response& res) {
    auto body = readBody<api::RestoreRequest>(req, res, true);
    if (!body) return;
    auto job = b.startRestore(requestContext(), *body);
    if (!job) return sendError(res, job.error());
    sendJson(res, 200, startReply(*job, true));
  });
  add("POST", "/maintenance/(check|prune|unlock)", [&b](const Request& req, Response& res) {
    auto job = b.startMaintenance(requestContext(), req.matches[1].str());
    if (!job) return sendError(res, job.error());
    sendJson(res, 200, jobDetail(*job));
  });
  add("GET", "/snapshots", [&b](const Request&, Response& res) {
    auto list = b.snapshots(requestContext());
    if (!list) return sendError(res, list.error());
    Json array = Json::array();
    for (const auto& snapshot : *list) array.push_back(snapshot);
    sendJson(res, 200, array);
  });
  add("GET", "/snapshots/(.+)", [&b](const Request& req, Response& res) {
    sendResult(res, b.snapshot(requestContext(), req.matches[1].str()));
  });
  add("DELETE", "/snapshots/(.+)", [&b](const Request& req, Response& res) {
    auto deleted = b.deleteSnapshot(requestContext(), req.matches[1].str());
    if (!deleted) return sendError(res, deleted.error());
    res.status = 204;
  });

  // ---- Jobs ---------------------------------------------------------------------------
  add("GET", "/jobs", [&b](const Request& req, Response& res) {
    std::string filter = req.get_param_value("status");
    static const char* const kStatuses[] = {"pending", "running", "completed", "failed",
                                            "cancelled"};
    if (!filter.empty() && std::none_of(std::begin(kStatuses), std::end(kStatuses),
                                        [&](const char* s) { return filter == s; })) {
      return sendError(res, 400, "BAD_REQUEST",
                       "invalid status filter " + quote(filter) +
                           ": expected pending, running, completed, failed or cancelled");
    }
    Json array = Json::array();
    for (const JobInfo& job : b.jobs().list(filter)) array.push_back(jobDetail(job));
    sendJson(res, 200, array);
  });
  add("GET", "/jobs/([^/]+)", [&b](const Request& req, Response& res) {
    auto job = b.jobs().find(req.matches[1].str());
    if (!job) {
      Error err = job.error();
      if (err.status() == 0 && !err.is(ErrorKind::kNotFound)) err.withStatus(400, "INVALID_ID");
      return sendError(res, err);
    }
    sendJson(res, 200, jobDetail(*job));
  });
  add("POST", "/jobs/([^/]+)/cancel", [&b](const Request& req, Response& res) {
    auto job = b.jobs().cancel(req.matches[1].str());
    if (!job) {
      Error err = job.error();
      if (err.status() == 0 && !err.is(ErrorKind::kNotFound)) err.withStatus(400, "INVALID_ID");
      return sendError(res, err);
    }
    logLine("job " + job->id.substr(0, 8) + " cancellation requested");
    Json reply = {{"id", job->id},
                  {"status", job->status == "cancelled" ? "cancelled" : "cancelling"}};
    sendJson(res, 200, reply);
  });
  add("GET", "/jobs/([^/]+)/progress", [this, &b](const Request& req, Response& res) {
    auto job = b.jobs().find(req.matches[1].str());
    if (!job) {
      Error err = job.error();
      if (err.status() == 0 && !err.is(ErrorKind::kNotFound)) err.withStatus(400, "INVALID_ID");
      return sendError(res, err);
    }
    if (openStreams_.fetch_add(1) >= options_.maxEventStreams) {
      --openStreams_;
      return sendError(res, 503, "TOO_MANY_STREAMS", "too many open event streams; try later");
    }
    struct StreamState {
      std::string id;
      uint64_t seen = 0;
      int64_t lastProgress = -1;
      std::string lastStatus;
      bool done = false;
    };
    auto state = std::make_shared<StreamState>();
    state->id = job->id;
    res.set_header("X-Accel-Buffering", "no");
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, &b, state](size_t, httplib::DataSink& sink) {
          if (state->done) {
            sink.done();
            return true;
          }
          auto current = b.jobs().waitForChange(
              state->id, state->seen,
              std::chrono::duration_cast<std::chrono::milliseconds>(kKeepAliveEvery));
          std::string out;
          if (!current) {
            out = "event: error\ndata: {\"error\":\"the job no longer exists\"}\n\n";
            state->done = true;
          } else if (current->version > state->seen) {
            state->seen = current->version;
            if (current->progress != state->lastProgress || current->status != state->lastStatus) {
              state->lastProgress = current->progress;
              state->lastStatus = current->status;
              out += sseEvent(*current, "progress",
                              Json{{"progress", current->progress},
                                   {"status", current->status},
                                   {"metadata", current->metadata}});
            }
            if (!current->active()) {
              state->done = true;
              if (current->status == "completed") {
                out += sseEvent(*current, "complete", jobDetail(*current));
              } else {
                std::string message = current->error;
                if (current->status == "cancelled") {
                  message = message.empty() ? "job cancelled" : "job cancelled: " + message;
                } else if (message.empty()) {
                  message = "job " + current->status;
                }
                out += sseEvent(*current, "error",
                                Json{{"error", message}, {"status", current->status}});
              }
            }
          } else if (stopping_ || b.jobs().stopping()) {
            out = "event: error\ndata: {\"error\":\"the daemon is shutting down\"}\n\n";
            state->done = true;
          } else {
            out = ": keep-alive\n\n";
          }
          if (!out.empty() && !sink.write(out.data(), out.size())) return false;
          if (state->done) sink.done();
          return true;
        },
        [this](bool) { --openStreams_; });
  });

  // ---- Settings -----------------------------------------------------------------------
  add("GET", "/mode", [&b](const Request&, Response& res) { sendJson(res, 200, b.mode()); });
  add("PUT", "/mode", [&b](const Request& req, Response& res) {
    auto body = readBody<api::ModeUpdateRequest>(req, res, true);
    if (body) sendResult(res, b.setMode(*body));
  });
  add("GET", "/paths", [&b](const Request&, Response& res) { sendJson(res, 200, b.paths()); });
  add("POST", "/paths", [&b](const Request& req, Response& res) {
    auto body = readBody<api::PathAddRequest>(req, res, true);
    if (body) sendResult(res, b.addPath(body->path));
  });
  add("DELETE", "/paths", [&b](const Request& req, Response& res) {
    auto body = readBody<api::PathRemoveRequest>(req, res, true);
    if (body) sendResult(res, b.removePath(body->path));
  });
  add("GET", "/config", [&b](const Request&, Response& res) { sendJson(res, 200, b.config()); });
  add("PUT", "/config", [&b](const Request& req, Response& res) {
    auto body = readBody<api::ConfigUpdateRequest>(req, res, true);
    if (!body) return;
    std::optional<std::string> repository;
    auto raw = api::parseJson(req.body);
    if (raw && raw->is_object()) {
      if (auto it = raw->find("repository"); it != raw->end() && !it->is_null()) {
        if (!it->is_string()) {
          return sendError(res, 400, "BAD_REQUEST",
                           "invalid request body: repository must be a text");
        }
        repository = it->get<std::string>();
      }
    }
    sendResult(res, b.updateConfig(*body, repository));
  });
  add("GET", "/retention",
      [&b](const Request&, Response& res) { sendJson(res, 200, b.retention()); });

  add("GET", "/schedules",
      [&b](const Request&, Response& res) { sendJson(res, 200, b.schedules()); });
  add("POST", "/schedules", [&b](const Request& req, Response& res) {
    auto body = readBody<api::ScheduleCreateRequest>(req, res, true);
    if (!body) return;
    auto created = b.createSchedule(*body);
    if (!created) return sendError(res, created.error());
    sendJson(res, 201, Json{{"status", "created"}, {"name", std::string(trimSpace(body->name))}});
  });
  add("PUT", "/schedules/([^/]+)", [&b](const Request& req, Response& res) {
    auto body = readBody<api::ScheduleUpdateRequest>(req, res, true);
    if (!body) return;
    auto updated = b.updateSchedule(req.matches[1].str(), *body);
    if (!updated) return sendError(res, updated.error());
    sendJson(res, 200, Json{{"status", "updated"}});
  });
  add("DELETE", "/schedules/([^/]+)", [&b](const Request& req, Response& res) {
    auto deleted = b.deleteSchedule(req.matches[1].str());
    if (!deleted) return sendError(res, deleted.error());
    sendJson(res, 200, Json{{"status", "deleted"}});
  });
  add("POST", "/schedules/([^/]+)/trigger", [&b](const Request& req, Response& res) {
    auto job = b.triggerSchedule(req.matches[1].str());
    if (!job) return sendError(res, job.error());
    sendJson(res, 200, Json{{"status", "triggered"}, {"id", job->id}, {"job_id", job->id}});
  });

  // ---- Updates ------------------------------------------------------------------------
  add("GET", "/updates/status",
      [&b](const Request&, Response& res) { sendJson(res, 200, b.updateState()); });
  add("POST", "/updates/check", [&b](const Request& req, Response& res) {
    sendJson(res, 200, b.checkForUpdates(req.get_param_value("install") == "true"));
  });
  add("GET", "/updates/config",
      [&b](const Request&, Response& res) { sendJson(res, 200, b.updateConfig()); });
  add("PUT", "/updates/config", [&b](const Request& req, Response& res) {
    auto raw = api::parseJson(req.body);
    if (!raw || !raw->is_object() || !raw->contains("auto_update")) {
      return sendError(res, 400, "BAD_REQUEST",
                       "invalid request body: expected {\"auto_update\": true or false}");
    }
    auto body = readBody<api::AutoUpdateRequest>(req, res, true);
    if (body) sendResult(res, b.setAutoUpdate(body->autoUpdate));
  });
  // The desktop updater's manifest. The simulation has no signed desktop package to offer,
  // so an available release lists no platforms and the updater installs nothing.
  add("GET", "/updates/latest.json", [&b](const Request&, Response& res) {
    api::UpdateState state = b.updateState();
    if (!state.updateAvailable) {
      res.status = 204;
      return;
    }
    sendJson(res, 200,
             Json{{"version", state.latestVersion},
                  {"notes", state.releaseNotesUrl},
                  {"pub_date", state.lastChecked},
                  {"platforms", Json::object()}});
  });
  add("GET", "/updates/binary/(.+)", [&b](const Request& req, Response& res) {
    auto artifact = b.releaseArtifact(req.matches[1].str());
    if (!artifact) return sendError(res, artifact.error());
    res.set_header("X-Artifact-SHA256", artifact->sha256);
    res.set_header("X-Artifact-Size", std::to_string(artifact->bytes.size()));
    res.status = 200;
    res.set_content(std::move(artifact->bytes), "application/octet-stream");
  });
}

}  // namespace stashwick::daemon
