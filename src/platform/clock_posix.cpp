/*
 * Implements the clock on the POSIX calls: the realtime clock, turned into local time, gives the
 * stamps, while waits are measured on the monotonic clock, which setting the system's time does
 * not make jump.
 */
#include <time.h>

#include <cerrno>

#include "src/platform/clock.h"

namespace plomir::platform {
namespace {

class SystemClock final : public Clock {
 public:
  LocalTime now() override {
    timespec instant{};
    ::clock_gettime(CLOCK_REALTIME, &instant);
    tm parts{};
    ::localtime_r(&instant.tv_sec, &parts);
    // tm counts years from 1900 and months from 0, so 124 and 0 become January 2024.
    return LocalTime{parts.tm_year + 1900,
                     parts.tm_mon + 1,
                     parts.tm_mday,
                     parts.tm_hour,
                     parts.tm_min,
                     parts.tm_sec,
                     static_cast<int>(instant.tv_nsec / 1000000),
                     parts.tm_wday};
  }

  std::int64_t monotonicMs() override {
    timespec instant{};
    ::clock_gettime(CLOCK_MONOTONIC, &instant);
    return std::int64_t{instant.tv_sec} * 1000 + instant.tv_nsec / 1000000;
  }

  void sleepMs(std::int64_t milliseconds) override {
    if (milliseconds <= 0) return;
    // 1500 ms becomes 1 s and 500000000 ns; the nanosecond part must stay below one second.
    timespec left{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000};
    // A signal can cut the sleep short; nanosleep then stores the rest in `left`, and the loop
    // sleeps only that.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
};

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace plomir::platform
