/*
 * The Winsock form of the listener: it binds a loopback port, waits a limited time for each client
 * and can reset one. SOCKET handles travel as intptr_t, so the shared header needs no Winsock
 * types, and are cast back at each call. The listener closes its own socket, while an accepted one
 * belongs to the client's stream.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

#include "tools/testserver/listener.h"
#include "tools/testserver/loopback_address.h"

namespace plomir::testserver {
namespace {

SOCKET socketOf(std::intptr_t native) {
  return static_cast<SOCKET>(native);
}

}  // namespace

Listener::Listener(platform::AddressFamily family, std::uint16_t port, int backlog) {
  SOCKET socket =
      ::socket(family == platform::AddressFamily::IPv4 ? AF_INET : AF_INET6, SOCK_STREAM, 0);
  if (socket == INVALID_SOCKET) throw std::runtime_error("socket failed");
  native_ = static_cast<std::intptr_t>(socket);
  sockaddr_storage address{};
  int length = fillLoopback<sockaddr_storage, sockaddr_in, sockaddr_in6>(address, family, port);
  // After a throw here no destructor runs, so the failure branch closes the socket itself.
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(socket, backlog) != 0 ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::closesocket(socket);
    throw std::runtime_error("cannot listen on the loopback port");
  }
  port_ = portOf<sockaddr_in, sockaddr_in6>(address, family);
}

Listener::~Listener() {
  ::closesocket(socketOf(native_));
}

Client Listener::accept(int timeoutMs) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(socketOf(native_), &readable);
  // select wants seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
  timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  // Winsock ignores the first argument. A timeout gives 0, answered with a client whose stream is
  // null.
  if (::select(0, &readable, nullptr, nullptr, &limit) <= 0) return {};
  SOCKET client = ::accept(socketOf(native_), nullptr, nullptr);
  if (client == INVALID_SOCKET) throw std::runtime_error("accept failed");
  return {platform::adoptConnectedSocket(static_cast<std::intptr_t>(client)),
          static_cast<std::intptr_t>(client)};
}

void resetConnection(Client& client) {
  // Zero linger must be set before the stream closes the socket, or the close would be orderly.
  linger abortive{1, 0};
  ::setsockopt(socketOf(client.native), SOL_SOCKET, SO_LINGER,
               reinterpret_cast<const char*>(&abortive), sizeof abortive);
  client.stream.reset();
}

}  // namespace plomir::testserver
