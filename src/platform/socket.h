// Blocking TCP streams over the system's sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plomir::platform {

enum class AddressFamily { IPv4, IPv6 };

enum class ReceiveStatus { Received, TimedOut, Closed, Reset, Failed };

struct Received {
  ReceiveStatus status;
  std::size_t bytes = 0;  // how many bytes went into the buffer
};

// One connected TCP stream.
class Stream {
 public:
  virtual ~Stream() = default;  // closes the connection

  // Waits up to timeoutMs for the stream to become readable, then reads what it holds, at
  // most into.size() bytes, straight into `into`.
  virtual Received receive(std::span<char> into, int timeoutMs) = 0;

  // One blocking send call: how many bytes the system took, or -1 when it failed.
  virtual std::ptrdiff_t send(std::string_view bytes) = 0;

  // The system's code for the last failed call.
  virtual int lastSystemError() const = 0;
};

// Hands the bytes to the system in calls of at most pieceLimit bytes; false when one fails.
bool sendAll(Stream& stream, std::string_view bytes, std::size_t pieceLimit);

enum class ConnectResult { Connected, Refused, Unreachable, TimedOut, LookupFailed, Failed };

struct LookupAttempt {
  AddressFamily family;
  int code = 0;  // 0 when the lookup found an address
  std::string text;
};

// Why a connect ended as it did, for a diagnosis; the run never decides anything on it.
struct ConnectReport {
  ConnectResult result = ConnectResult::Failed;
  std::vector<LookupAttempt> lookups;
  std::string address;  // the numeric address tried; empty when no lookup found one
  int systemCode = 0;
  std::string systemText;
};

struct Connection {
  std::unique_ptr<Stream> stream;  // null when the connect failed
  ConnectReport report;
};

class Network {
 public:
  virtual ~Network() = default;

  // Looks host and port up for each family in turn until one lookup succeeds, then connects,
  // blocking, to that lookup's first result only.
  virtual Connection connect(const std::string& host, const std::string& port,
                             std::span<const AddressFamily> families) = 0;
};

Network& systemNetwork();

// A stream over a socket that the caller connected or accepted itself; the stream owns it.
std::unique_ptr<Stream> adoptConnectedSocket(std::intptr_t native);

}  // namespace plomir::platform
