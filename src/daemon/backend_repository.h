// Where backups go: the repository location, the credentials of a repository server and the
// certificate the user trusts for it. Credentials live only in the 0600 state file and reach
// restic through its environment (RESTIC_REPOSITORY); replies and logs show them as "***".
#pragma once

#include <optional>
#include <string>

#include "api/records.h"
#include "daemon/backend_core.h"

namespace stashwick::daemon {

// The certificate file restic is given with --cacert when it exists.
std::string repositoryCaFile(const Locations& locations);

// The location with the user name and password written into a rest: URL, percent-encoded.
Result<std::string> withRestCredentials(const std::string& location, const std::string& username,
                                        const std::string& password);

struct RepositoryUpdate {
  std::string location;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> cacertPem;  // "" removes the trusted certificate
  bool create = false;
};

class RepositoryArea {
 public:
  explicit RepositoryArea(BackendCore& core) : core_(core) {}
  api::Json repository();
  Result<api::Json> setRepository(const Context& ctx, const RepositoryUpdate& update);

 private:
  BackendCore& core_;
};

}  // namespace stashwick::daemon
