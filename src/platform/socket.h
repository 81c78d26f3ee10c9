// Blocking TCP streams over the system's sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace plomir::platform {

enum class AddressFamily { IPv4, IPv6 };

enum class ReceiveStatus { Received, TimedOut, Closed, Failed };

// One connected TCP stream.
class Stream {
 public:
  virtual ~Stream() = default;  // closes the connection

  // Waits up to timeoutMs for the stream to become readable, then appends what it holds,
  // at most maxBytes, to `into`.
  virtual ReceiveStatus receive(std::string& into, std::size_t maxBytes, int timeoutMs) = 0;

  // One blocking send call: how many bytes the system took, or -1 when it failed.
  virtual std::ptrdiff_t send(std::string_view bytes) = 0;

  // The system's code for the last failed call.
  virtual int lastSystemError() const = 0;
};

class Network {
 public:
  virtual ~Network() = default;

  // Looks host and port up for each family in turn until one lookup succeeds, then connects,
  // blocking, to that lookup's first result only. Null on failure, with the system's code.
  virtual std::unique_ptr<Stream> connect(const std::string& host, const std::string& port,
                                          std::span<const AddressFamily> families, int& error) = 0;

  virtual void sleepMs(int milliseconds) = 0;
};

Network& systemNetwork();

// A listening socket on a loopback address, for the test server.
class Listener {
 public:
  // Port 0 picks a free one. Throws when the port cannot be bound.
  Listener(AddressFamily family, std::uint16_t port);
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  std::uint16_t port() const { return port_; }

  // Waits up to timeoutMs for a client; null when none came.
  std::unique_ptr<Stream> accept(int timeoutMs);

 private:
  std::intptr_t native_ = -1;
  std::uint16_t port_ = 0;
};

// Ends a connection at once with a reset instead of an orderly close.
void resetConnection(std::unique_ptr<Stream> stream);

}  // namespace plomir::platform
