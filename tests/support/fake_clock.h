// A clock for unit tests: wall-clock readings from a list, and a monotonic time that moves
// only when something sleeps or a fake waits, so no test waits for real.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "src/platform/clock.h"

namespace plomir::testing {

class FakeClock final : public platform::Clock {
 public:
  explicit FakeClock(std::deque<platform::LocalTime> readings = {platform::LocalTime{}})
      : readings_(std::move(readings)) {}

  // Each reading once, then the last one again and again; or, with wallFollowsMonotonic, the
  // first reading moved on by the monotonic time (within its day).
  platform::LocalTime now() override {
    if (wallFollowsMonotonic) return movedOn(readings_.front(), nowMs);
    platform::LocalTime reading = readings_.front();
    if (readings_.size() > 1) readings_.pop_front();
    return reading;
  }

  std::int64_t monotonicMs() override { return nowMs; }

  void sleepMs(std::int64_t milliseconds) override {
    sleeps.push_back(milliseconds);
    if (milliseconds > 0) nowMs += milliseconds;
    if (onSleep) onSleep();
  }

  std::int64_t nowMs = 0;
  bool wallFollowsMonotonic = false;
  std::vector<std::int64_t> sleeps;
  // What the world does while the code under test sleeps.
  std::function<void()> onSleep;

 private:
  static platform::LocalTime movedOn(platform::LocalTime at, std::int64_t ms) {
    std::int64_t total =
        ((at.hour * 60LL + at.minute) * 60 + at.second) * 1000 + at.millisecond + ms;
    at.millisecond = static_cast<int>(total % 1000);
    at.second = static_cast<int>(total / 1000 % 60);
    at.minute = static_cast<int>(total / 60000 % 60);
    at.hour = static_cast<int>(total / 3600000);
    return at;
  }

  std::deque<platform::LocalTime> readings_;
};

}  // namespace plomir::testing
