#include "src/platform/socket.h"

#include <gtest/gtest.h>

#include "tests/support/fake_clock.h"

namespace plomir::platform {
namespace {

// A connect that ends (with `error`) once `endsAtMs` has come on the fake clock, or never.
class ScriptedConnect final : public PendingConnect {
 public:
  ScriptedConnect(testing::FakeClock& clock, std::int64_t endsAtMs, int error, int wakeEveryMs)
      : clock_(clock), endsAtMs_(endsAtMs), error_(error), wakeEveryMs_(wakeEveryMs) {}

  bool wait(int timeoutMs, int& error) override {
    waits.push_back(timeoutMs);
    // Like a wait cut short by a signal: it may end before its time without an answer.
    std::int64_t until =
        std::min<std::int64_t>(clock_.nowMs + timeoutMs, clock_.nowMs + wakeEveryMs_);
    if (endsAtMs_ >= 0 && endsAtMs_ <= until) {
      clock_.nowMs = std::max(clock_.nowMs, endsAtMs_);
      error = error_;
      return true;
    }
    clock_.nowMs = until;
    return false;
  }

  std::vector<int> waits;

 private:
  testing::FakeClock& clock_;
  std::int64_t endsAtMs_;
  int error_;
  int wakeEveryMs_;
};

TEST(AwaitConnect, EndsWithTheConnectOrAtTheBoundWhateverWakesTheWait) {
  struct Case {
    std::int64_t endsAtMs;  // -1: never
    int error;
    int wakeEveryMs;
    ConnectEnd end;
    std::int64_t endedAtMs;
  };
  for (const Case& c : {
           Case{2000, 0, 5000, ConnectEnd::Connected, 2000},
           Case{2000, 111, 5000, ConnectEnd::Failed, 2000},
           Case{-1, 0, 5000, ConnectEnd::TimedOut, 5000},
           Case{-1, 0, 700, ConnectEnd::TimedOut, 5000},  // woken early again and again
           Case{4900, 0, 700, ConnectEnd::Connected, 4900},
       }) {
    testing::FakeClock clock;
    ScriptedConnect pending(clock, c.endsAtMs, c.error, c.wakeEveryMs);
    int error = -1;
    EXPECT_EQ(awaitConnect(pending, clock, 5000, error), c.end) << c.endsAtMs;
    EXPECT_EQ(clock.nowMs, c.endedAtMs) << c.endsAtMs;
    if (c.end != ConnectEnd::TimedOut) {
      EXPECT_EQ(error, c.error);
    }
    // No wait ever reaches past the bound.
    for (std::size_t i = 0, at = 0; i < pending.waits.size(); ++i, at += c.wakeEveryMs)
      EXPECT_LE(pending.waits[i] + static_cast<std::int64_t>(at), 5000) << i;
  }
}

}  // namespace
}  // namespace plomir::platform
