#include "daemon/peer_user.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <unistd.h>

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

// One end of a TCP socket (an IPv4 or IPv6 address) as sock_diag names it: its port and
// address, in network order.
void copySocketEnd(const sockaddr_storage& address, __be16& port, __be32 (&ip)[4]) {
  if (address.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    port = in.sin_port;
    std::memcpy(ip, &in.sin_addr, sizeof in.sin_addr);
  } else {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    port = in6.sin6_port;
    std::memcpy(ip, &in6.sin6_addr, sizeof in6.sin6_addr);
  }
}

// Asks the kernel for the one socket with the peer's addresses (sock_diag): a single
// exchange, where reading the tables costs a line per TCP socket on the host, on every
// connection. nullopt when the kernel cannot answer (the caller then reads the tables).
std::optional<uid_t> askKernel(const sockaddr_storage& peer, const sockaddr_storage& self) {
  if (peer.ss_family != self.ss_family ||
      (peer.ss_family != AF_INET && peer.ss_family != AF_INET6)) {
    return std::nullopt;
  }
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = static_cast<uint8_t>(peer.ss_family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  inet_diag_sockid& id = message.request.id;
  // The peer's socket: its own (source) address is our peer, its destination is us.
  copySocketEnd(peer, id.idiag_sport, id.idiag_src);
  copySocketEnd(self, id.idiag_dport, id.idiag_dst);
  id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return std::nullopt;
  std::optional<uid_t> owner;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) == static_cast<ssize_t>(sizeof message)) {
    alignas(nlmsghdr) char reply[8192];
    const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
    if (n > 0) {
      const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
      if (NLMSG_OK(header, static_cast<unsigned>(n)) && header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
          header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        owner = static_cast<uid_t>(found->idiag_uid);
      }
    }
  }
  ::close(fd);
  return owner;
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
  if (tablesDir == "/proc/net") {
    if (auto owner = askKernel(peer, self)) return owner;
  }
  return socketOwner(peer, self, tablesDir);
}

}  // namespace stashwick::daemon
