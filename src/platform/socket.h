// TCP streams over the system's sockets: reads wait up to a given time, sends never block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/platform/clock.h"

namespace plomir::platform {

enum class AddressFamily { IPv4, IPv6 };

enum class ReceiveStatus { Received, TimedOut, Closed, Reset, Failed };

struct Received {
  ReceiveStatus status;
  std::size_t bytes = 0;  // how many bytes went into the buffer
};

// One connected TCP stream.
inline constexpr std::ptrdiff_t SendGaveUp = -2;

class Stream {
 public:
  virtual ~Stream() = default;  // closes the connection

  // Waits up to timeoutMs for the stream to become readable, then reads what it holds, at
  // most into.size() bytes, straight into `into`.
  virtual Received receive(std::span<char> into, int timeoutMs) = 0;

  // One send call that never blocks: how many bytes the system took now (0 when its buffer is
  // full), -1 when it failed, or SendGaveUp when a layer below (TLS) waited for room itself
  // and gave up after its bound.
  virtual std::ptrdiff_t sendSome(std::string_view bytes) = 0;

  // Waits up to timeoutMs for room to send. A reset or error need not end the wait (Windows
  // shows it to a select for writing only through the next send), so callers wait in slices
  // and let the next send report it.
  virtual void waitWritable(int timeoutMs) = 0;

  // The system's code for the last failed call.
  virtual int lastSystemError() const = 0;

  // Ends the conversation where the protocol has a polite way to say so (TLS's close_notify),
  // only if it goes out at once; never waits for the peer. Closing is the destructor's.
  virtual void finish() {}
};

enum class SendEnd { Sent, TimedOut, Failed };

// The word the trace uses for it.
constexpr std::string_view wordOf(SendEnd end) {
  switch (end) {
    case SendEnd::Sent:
      return "sent";
    case SendEnd::TimedOut:
      return "timed-out";
    case SendEnd::Failed:
      break;
  }
  return "failed";
}

struct SendReport {
  SendEnd end = SendEnd::Failed;
  std::size_t bytesSent = 0;  // how many bytes the system took before the send ended
  int systemCode = 0;         // for Failed
};

// Hands the bytes to the system in calls of at most pieceLimit bytes, waiting through the clock
// for room in slices of at most a second; gives up when no byte has gone out for noProgressMs,
// so a peer that stops reading cannot hold the sender for ever.
SendReport sendAll(Stream& stream, std::string_view bytes, std::size_t pieceLimit, Clock& clock,
                   int noProgressMs);

enum class ConnectResult { Connected, Refused, Unreachable, TimedOut, LookupFailed, Failed };

// The word the trace and plomir-check use for it.
constexpr std::string_view wordOf(ConnectResult result) {
  switch (result) {
    case ConnectResult::Connected:
      return "connected";
    case ConnectResult::Refused:
      return "refused";
    case ConnectResult::Unreachable:
      return "unreachable";
    case ConnectResult::TimedOut:
      return "timed-out";
    case ConnectResult::LookupFailed:
      return "lookup-failed";
    case ConnectResult::Failed:
      break;
  }
  return "failed";
}

struct LookupAttempt {
  AddressFamily family;
  int code = 0;  // 0 when the lookup found an address
  std::string text;
};

// Why a connect ended as it did, for a diagnosis; the run never decides anything on it.
struct ConnectReport {
  ConnectResult result = ConnectResult::Failed;
  std::vector<LookupAttempt> lookups;
  std::string address;       // the numeric address tried; empty when no lookup found one
  std::string addressBytes;  // the same address, 4 or 16 bytes
  bool zoned = false;        // an IPv6 address with a zone (scope id)
  int systemCode = 0;
  std::string systemText;
};

// The address a host text stands for when the system's numeric parse (getaddrinfo with
// AI_NUMERICHOST) takes it for one, however it is written ("127.1", "0:0::1"); none for a name.
// The one rule for what TLS and the settings' server sections treat as an address.
struct HostAddress {
  std::string bytes;  // 4 or 16
  unsigned zone = 0;  // an IPv6 address's scope id
  bool operator==(const HostAddress&) const = default;
};
std::optional<HostAddress> numericHost(const std::string& host);

// The port number the system's service lookup gives a port text, as the connect reads it: a
// number in any form the system takes ("009418", "+9418") or a service name ("git"); none when
// the system takes none.
std::optional<int> servicePort(const std::string& port);

// Every address a lookup of host and port gives in `family`, as "127.0.0.1:3434" or
// "[::1]:3434", in the system's order; none when the lookup fails. For plomir-check, which
// lists the ones the relay does not try.
std::vector<std::string> lookupAll(const std::string& host, const std::string& port,
                                   AddressFamily family);

struct Connection {
  std::unique_ptr<Stream> stream;  // null when the connect failed
  ConnectReport report;
};

// How to connect: a bound on the connect itself, measured on the clock (0 leaves it to the
// system's own time), and whom to tell when the lookup has ended.
struct ConnectRequest {
  int timeoutMs = 0;
  Clock* clock = nullptr;
  std::function<void(const ConnectReport&)> lookedUp = {};
};

// A connect the system has started and not yet ended.
class PendingConnect {
 public:
  virtual ~PendingConnect() = default;
  // Waits up to timeoutMs for the connect to end; true when it has, with `error` 0 when it
  // connected and the system's code when it failed.
  virtual bool wait(int timeoutMs, int& error) = 0;
};

enum class ConnectEnd { Connected, Failed, TimedOut };

// Waits for a pending connect until it ends or timeoutMs have passed on the clock.
ConnectEnd awaitConnect(PendingConnect& pending, Clock& clock, int timeoutMs, int& error);

class Network {
 public:
  virtual ~Network() = default;

  // Looks host and port up for each family in turn until one lookup succeeds, tells
  // request.lookedUp, then connects to that lookup's first result only, within the request's
  // bound when it sets one. The lookup itself is never bounded.
  virtual Connection connect(const std::string& host, const std::string& port,
                             std::span<const AddressFamily> families,
                             const ConnectRequest& request) = 0;
};

Network& systemNetwork();

// A stream over a socket that the caller connected or accepted itself; the stream owns it.
std::unique_ptr<Stream> adoptConnectedSocket(std::intptr_t native);

}  // namespace plomir::platform
