/*
 * Implements the clock on the Windows calls, with local time for stamps and the tick count since
 * system start for waits. The 64-bit count is used because the 32-bit one wraps after about 49.7
 * days.
 */
#include <windows.h>

#include "src/platform/clock.h"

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

  std::int64_t monotonicMs() override { return static_cast<std::int64_t>(::GetTickCount64()); }

  void sleepMs(std::int64_t milliseconds) override {
    // A negative value would turn into a very long wait when cast to the unsigned DWORD.
    if (milliseconds > 0) ::Sleep(static_cast<DWORD>(milliseconds));
  }
};

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace plomir::platform
