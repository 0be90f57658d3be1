/*
 * Registers the account handlers: health and status always answer 200 with whatever the
 * AccountArea returns, while the account lookup and registration go through sendResult, which
 * sends either the area's value or its error; registration is only attempted once readBody has
 * produced a request.
 */
#include "daemon/http_reply.h"
#include "daemon/routes.h"

namespace stashwick::daemon {

using httplib::Request;
using httplib::Response;

void addAccountRoutes(Router& router, AccountArea& account) {
  router.add("GET", "/health",
             [&account](const Request&, Response& res) { sendJson(res, 200, account.health()); });
  router.add("GET", "/status",
             [&account](const Request&, Response& res) { sendJson(res, 200, account.status()); });
  router.add("GET", "/account", [&account](const Request&, Response& res) {
    sendResult(res, account.account(requestContext()));
  });
  router.add("POST", "/account/register", [&account](const Request& req, Response& res) {
    auto body = readBody<api::RegisterRequest>(req, res, false);
    if (body) sendResult(res, account.registerAccount(requestContext(), *body));
  });
}

}  // namespace stashwick::daemon
