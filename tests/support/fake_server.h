// A command server for unit tests, reached through platform::Network without a socket.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "src/platform/socket.h"
#include "tests/support/fake_clock.h"

namespace plomir::testing {

// A server that greets, then answers, and remembers what it was sent; its waits move the fake
// clock.
class FakeServer final : public platform::Network {
 public:
  // It keeps only a reference to the server, so the script and the records live in FakeServer and
  // can be read after the connection is gone. The server must outlive each connection it hands
  // out.
  class Connection final : public platform::Stream {
   public:
    explicit Connection(FakeServer& server) : server_(server) {}
    platform::Received receive(std::span<char> into, int timeoutMs) override {
      // The hook runs before the delay and the queue are looked at, so a test can still change
      // either one for this very call.
      if (server_.onReceive) server_.onReceive();
      // exchange puts the delay back to zero, so it holds for one receive only.
      server_.clock.nowMs += std::exchange(server_.replyDelayMs, 0);
      if (server_.toSend.empty()) {
        // An empty queue uses up the whole timeout on the fake clock, so a caller's deadline
        // passes without real waiting.
        server_.clock.nowMs += timeoutMs;
        return {platform::ReceiveStatus::TimedOut};
      }
      std::string& next = server_.toSend.front();
      // One call never joins two entries, and a small buffer takes an entry in parts: two bytes of
      // room turn "OK\x03" into "OK", then "\x03".
      std::size_t count = std::min(into.size(), next.size());
      next.copy(into.data(), count);
      next.erase(0, count);
      if (next.empty()) server_.toSend.pop_front();
      return {platform::ReceiveStatus::Received, count};
    }
    std::ptrdiff_t sendSome(std::string_view bytes) override {
      server_.received.append(bytes);
      return static_cast<std::ptrdiff_t>(bytes.size());
    }
    void waitWritable(int) override {}
    int lastSystemError() const override { return 0; }

   private:
    FakeServer& server_;
  };

  platform::Connection connect(const std::string& host, const std::string& port,
                               std::span<const platform::AddressFamily>,
                               const platform::ConnectRequest& request) override {
    connectedTo = host + ":" + port;
    connectTimeoutMs = request.timeoutMs;
    if (request.lookedUp) request.lookedUp({});
    if (onConnect) onConnect();
    platform::Connection connection{std::make_unique<Connection>(*this), {}};
    connection.report.result = platform::ConnectResult::Connected;
    return connection;
  }

  explicit FakeServer(FakeClock& clock) : clock(clock) {}

  FakeClock& clock;
  // The queue belongs to the server, not to a connection: a second connect goes on with whatever
  // the first one left.
  std::deque<std::string> toSend{"Conectado\x03", "OK\x03"};
  std::function<void()> onConnect;
  std::function<void()> onReceive;
  int replyDelayMs = 0;  // before the next reply comes
  std::string connectedTo;
  int connectTimeoutMs = 0;
  std::string received;
};

}  // namespace plomir::testing
