#include <windows.h>

#include "platform/clock.h"

namespace plomir::platform {
namespace {

class SystemClock final : public Clock {
 public:
  LocalTime now() override {
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    return LocalTime{t.wYear,   t.wMonth,  t.wDay,          t.wHour,
                     t.wMinute, t.wSecond, t.wMilliseconds, t.wDayOfWeek};
  }
};

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace plomir::platform
