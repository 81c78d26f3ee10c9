// Time as the relay sees it: the local wall clock for stamps, and a monotonic clock with a
// sleep for every wait. One interface, so that a test's fake clock drives all of them.
#pragma once

#include <cstdint>

namespace plomir::platform {

struct LocalTime {
  int year = 0;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int weekday = 0;  // 0 = Sunday
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime now() = 0;
  // Milliseconds from an arbitrary start; never goes back.
  virtual std::int64_t monotonicMs() = 0;
  virtual void sleepMs(std::int64_t milliseconds) = 0;
};

Clock& systemClock();

}  // namespace plomir::platform
