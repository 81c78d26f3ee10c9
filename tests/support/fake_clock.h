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

  // Each reading once, then the last one again and again.
  platform::LocalTime now() override {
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
  std::vector<std::int64_t> sleeps;
  // What the world does while the code under test sleeps.
  std::function<void()> onSleep;

 private:
  std::deque<platform::LocalTime> readings_;
};

}  // namespace plomir::testing
