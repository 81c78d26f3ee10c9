#include <time.h>

#include "platform/clock.h"

namespace plomir::platform {
namespace {

class SystemClock final : public Clock {
 public:
  LocalTime now() override {
    timespec instant{};
    ::clock_gettime(CLOCK_REALTIME, &instant);
    tm parts{};
    ::localtime_r(&instant.tv_sec, &parts);
    return LocalTime{parts.tm_year + 1900,
                     parts.tm_mon + 1,
                     parts.tm_mday,
                     parts.tm_hour,
                     parts.tm_min,
                     parts.tm_sec,
                     static_cast<int>(instant.tv_nsec / 1000000),
                     parts.tm_wday};
  }
};

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace plomir::platform
