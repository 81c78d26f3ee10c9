// The loopback address of a family, filled the same way on both systems: each system's
// listener includes its own socket headers first.
#pragma once

#include <cstdint>

#include "src/platform/socket.h"

namespace plomir::testserver {

// Fills `address` (a sockaddr_storage) with the loopback address and port; gives its length.
template <typename Storage, typename In4, typename In6>
int fillLoopback(Storage& address, platform::AddressFamily family, std::uint16_t port) {
  if (family == platform::AddressFamily::IPv4) {
    auto* v4 = reinterpret_cast<In4*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4->sin_port = htons(port);
    return sizeof(In4);
  }
  auto* v6 = reinterpret_cast<In6*>(&address);
  v6->sin6_family = AF_INET6;
  v6->sin6_addr = in6addr_loopback;
  v6->sin6_port = htons(port);
  return sizeof(In6);
}

template <typename In4, typename In6, typename Storage>
std::uint16_t portOf(const Storage& address, platform::AddressFamily family) {
  return ntohs(family == platform::AddressFamily::IPv4
                   ? reinterpret_cast<const In4*>(&address)->sin_port
                   : reinterpret_cast<const In6*>(&address)->sin6_port);
}

}  // namespace plomir::testserver
