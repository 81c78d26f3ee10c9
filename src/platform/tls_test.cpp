#include "src/platform/tls.h"

#include <gtest/gtest.h>

#include "tests/support/fake_clock.h"

namespace plomir::platform {
namespace {

// A server that takes the client's hello and then sends a record's first bytes one at a time,
// every `gapMs`, or nothing at all (gap 0); waiting moves the fake clock.
class DribblingPeer final : public Stream {
 public:
  DribblingPeer(testing::FakeClock& clock, int gapMs, std::size_t& sent)
      : clock_(clock), gapMs_(gapMs), sent_(sent) {}
  Received receive(std::span<char> into, int timeoutMs) override {
    if (gapMs_ == 0 || timeoutMs < gapMs_) {
      clock_.nowMs += timeoutMs;
      return {ReceiveStatus::TimedOut};
    }
    clock_.nowMs += gapMs_;
    // A handshake record of 16 KiB, never completed: the client must keep waiting for it.
    static constexpr char Record[] = {0x16, 0x03, 0x03, 0x40, 0x00};
    into[0] = next_ < sizeof Record ? Record[next_] : 0;
    ++next_;
    return {ReceiveStatus::Received, 1};
  }
  std::ptrdiff_t sendSome(std::string_view bytes) override {
    sent_ += bytes.size();
    return static_cast<std::ptrdiff_t>(bytes.size());
  }
  void waitWritable(int) override {}
  int lastSystemError() const override { return 0; }

 private:
  testing::FakeClock& clock_;
  int gapMs_;
  std::size_t next_ = 0;
  std::size_t& sent_;  // outlives the peer, which the failed handshake closes
};

// 5 s without a byte ends the handshake, and so do 20 s in all, however the bytes come.
TEST(TlsHandshake, GivesUpAfterItsBoundsWithoutAByteOrInAll) {
  struct Case {
    int gapMs;
    std::int64_t endsAtMs;
  };
  for (const Case& c : {Case{0, 5000}, Case{3000, 20000}, Case{4900, 20000}}) {
    testing::FakeClock clock;
    std::size_t sent = 0;
    TlsHandshake handshake =
        systemTls().handshake(std::make_unique<DribblingPeer>(clock, c.gapMs, sent),
                              {.serverName = "relay.example",
                               .noProgressMs = 5000,
                               .totalMs = 20000,
                               .sendNoProgressMs = 50000,
                               .pieceLimit = 65536},
                              clock);
    EXPECT_EQ(handshake.failure, TlsFailure::TimedOut) << c.gapMs;
    EXPECT_EQ(handshake.stream, nullptr);
    EXPECT_EQ(clock.nowMs, c.endsAtMs) << c.gapMs;
    EXPECT_GT(sent, 0u) << "the client's hello went out";
  }
}

}  // namespace
}  // namespace plomir::platform
