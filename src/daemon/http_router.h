// The API's routes, kept in the HTTP library's router. The router remembers which methods each
// path pattern takes, so that a known path asked with another method is answered 405 with Allow.
#pragma once

#include <httplib.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace stashwick::daemon {

class Router {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit Router(httplib::Server& server) : server_(server) {}

  // `path` below /api/v1, a regular expression whose groups become req.matches. A request with
  // a body that is not JSON is refused (415) before the handler runs.
  void add(const std::string& method, const std::string& path, Handler handler);

  // 404 for an unknown path, 405 (with Allow) for a known path and another method.
  void answerUnrouted(const httplib::Request& req, httplib::Response& res) const;

 private:
  struct Known {
    std::string method;
    std::regex pattern;
  };
  httplib::Server& server_;
  std::vector<Known> known_;
};

}  // namespace stashwick::daemon
