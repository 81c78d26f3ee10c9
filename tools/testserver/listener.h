// A listening socket on a loopback address, and the abortive close that only a test server
// needs; kept out of the relay.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "src/platform/socket.h"

namespace plomir::testserver {

// An accepted client: the stream, and its socket for the abortive close.
struct Client {
  std::unique_ptr<platform::Stream> stream;
  std::intptr_t native = -1;
};

class Listener {
 public:
  static constexpr int DefaultBacklog = 128;

  // Port 0 picks a free one. Throws when the port cannot be bound. A backlog of 0 gives the
  // shortest accept queue the system allows, which a test fills to make a port that never
  // answers.
  Listener(platform::AddressFamily family, std::uint16_t port, int backlog = DefaultBacklog);
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  std::uint16_t port() const { return port_; }

  // Waits up to timeoutMs for a client; its stream is null when none came.
  Client accept(int timeoutMs);

 private:
  std::intptr_t native_ = -1;
  std::uint16_t port_ = 0;
};

// An IPv4 loopback port that nobody listens on: one the system just gave out and took back.
std::string closedPort();

// Ends a connection at once with a reset instead of an orderly close.
void resetConnection(Client& client);

}  // namespace plomir::testserver
