#include "daemon/peer_user.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace stashwick::daemon {
namespace {

// The kernel prints each 32-bit word of an address as it lies in memory, in hex.
std::string addressText(const void* bytes, size_t words, uint16_t portNetworkOrder) {
  std::string text;
  char buffer[16];
  for (size_t i = 0; i < words; ++i) {
    uint32_t word;
    std::memcpy(&word, static_cast<const char*>(bytes) + 4 * i, 4);
    std::snprintf(buffer, sizeof buffer, "%08X", word);
    text += buffer;
  }
  std::snprintf(buffer, sizeof buffer, ":%04X", ntohs(portNetworkOrder));
  text += buffer;
  return text;
}

struct Endpoint {
  std::string table;  // "tcp" or "tcp6"
  std::string text;   // as in the table
};

std::optional<Endpoint> endpoint(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    return Endpoint{"tcp", addressText(&in.sin_addr, 1, in.sin_port)};
  }
  if (address.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    return Endpoint{"tcp6", addressText(&in6.sin6_addr, 4, in6.sin6_port)};
  }
  return std::nullopt;
}

bool sameText(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

std::optional<uid_t> socketOwner(const sockaddr_storage& peer, const sockaddr_storage& self,
                                 const std::string& tablesDir) {
  auto peerEnd = endpoint(peer);
  auto selfEnd = endpoint(self);
  if (!peerEnd || !selfEnd || peerEnd->table != selfEnd->table) return std::nullopt;
  std::ifstream table(tablesDir + "/" + peerEnd->table);
  if (!table) return std::nullopt;
  std::string line;
  std::getline(table, line);  // column titles
  while (std::getline(table, line)) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    long long uid = -1;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) {
      continue;
    }
    if (sameText(local, peerEnd->text) && sameText(remote, selfEnd->text) && uid >= 0) {
      return static_cast<uid_t>(uid);
    }
  }
  return std::nullopt;
}

std::optional<uid_t> peerUid(int fd, const std::string& tablesDir) {
  sockaddr_storage peer{}, self{};
  socklen_t peerLength = sizeof peer, selfLength = sizeof self;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) return std::nullopt;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &selfLength) != 0) return std::nullopt;
  return socketOwner(peer, self, tablesDir);
}

}  // namespace stashwick::daemon
