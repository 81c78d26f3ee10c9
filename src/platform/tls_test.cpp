#include <gtest/gtest.h>

#include "src/platform/tls.h"
#include "tests/support/fake_clock.h"

namespace plomir::platform {
namespace {

// A server that takes the client's hello and then says nothing; waiting moves the fake clock.
class SilentPeer final : public Stream {
 public:
  SilentPeer(testing::FakeClock& clock, std::size_t& sent) : clock_(clock), sent_(sent) {}
  Received receive(std::span<char>, int timeoutMs) override {
    clock_.nowMs += timeoutMs;
    return {ReceiveStatus::TimedOut};
  }
  std::ptrdiff_t sendSome(std::string_view bytes) override {
    sent_ += bytes.size();
    return static_cast<std::ptrdiff_t>(bytes.size());
  }
  void waitWritable(int) override {}
  int lastSystemError() const override { return 0; }

 private:
  testing::FakeClock& clock_;
  std::size_t& sent_;  // outlives the peer, which the failed handshake closes
};

TEST(TlsHandshake, GivesUpAfterTheBoundWithoutAByte) {
  testing::FakeClock clock;
  std::size_t sent = 0;
  TlsHandshake handshake =
      systemTls().handshake(std::make_unique<SilentPeer>(clock, sent),
                            {.serverName = "relay.example", .noProgressMs = 5000}, clock);
  EXPECT_EQ(handshake.failure, TlsFailure::TimedOut);
  EXPECT_EQ(handshake.stream, nullptr);
  EXPECT_EQ(clock.nowMs, 5000);
  EXPECT_GT(sent, 0u) << "the client's hello went out";
}

}  // namespace
}  // namespace plomir::platform
