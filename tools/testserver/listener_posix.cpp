/*
 * Opens a listening TCP socket on loopback, hands out the clients it accepts and can end one with
 * a reset. accept polls for a limited time, so a caller can look at its own stop flag between
 * waits. The listener owns the listening descriptor; a client's stream owns the accepted one, and
 * native only names it for socket options.
 */
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "tools/testserver/listener.h"
#include "tools/testserver/loopback_address.h"

namespace plomir::testserver {

Listener::Listener(platform::AddressFamily family, std::uint16_t port, int backlog) {
  int fd = ::socket(family == platform::AddressFamily::IPv4 ? AF_INET : AF_INET6,
                    SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  native_ = fd;
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_storage address{};
  socklen_t length =
      fillLoopback<sockaddr_storage, sockaddr_in, sockaddr_in6>(address, family, port);
  // getsockname comes after bind, since port 0 becomes a real port only there. A throwing
  // constructor runs no destructor, so the descriptor is closed here.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on the loopback port");
  }
  port_ = portOf<sockaddr_in, sockaddr_in6>(address, family);
}

Listener::~Listener() {
  ::close(static_cast<int>(native_));
}

Client Listener::accept(int timeoutMs) {
  pollfd watched{static_cast<int>(native_), POLLIN, 0};
  if (::poll(&watched, 1, timeoutMs) <= 0) return {};
  int fd;
  do fd = ::accept4(static_cast<int>(native_), nullptr, nullptr, SOCK_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) throw std::runtime_error("accept failed");
  return {platform::adoptConnectedSocket(fd), fd};
}

void resetConnection(Client& client) {
  // Linger on with zero seconds turns the close into a reset, so it must be set before the stream
  // goes.
  linger abortive{1, 0};
  ::setsockopt(static_cast<int>(client.native), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  client.stream.reset();
}

}  // namespace plomir::testserver
