// Who is on the other end of a loopback TCP connection. The kernel tells the owner of the
// caller's socket (the one whose local address is our peer's and whose remote address is
// ours) through sock_diag, and lists every TCP socket with its owner in /proc/net/tcp and
// /proc/net/tcp6 (read when sock_diag cannot answer).
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace stashwick::daemon {

// The uid owning the peer's end of the connected socket `fd`, or nullopt when it cannot be
// found (the peer is gone, the tables cannot be read, or the peer is not on this host).
// `tablesDir` is where tcp and tcp6 are read from (a test may point elsewhere).
std::optional<uid_t> peerUid(int fd, const std::string& tablesDir = "/proc/net");

// The same for given addresses: the peer's socket has local address `peer` and remote
// address `self`.
std::optional<uid_t> socketOwner(const sockaddr_storage& peer, const sockaddr_storage& self,
                                 const std::string& tablesDir = "/proc/net");

}  // namespace stashwick::daemon
