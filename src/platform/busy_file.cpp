/*
 * Tries the open once and repeats it only while the result is Busy; success or any other failure
 * ends the wait at once.
 */
#include "src/platform/busy_file.h"

namespace plomir::platform {

BusyOpen openWhenFree(FileHandle& file, const std::string& path, FileAccess access, Clock& clock,
                      BusyWait wait, const PrivateFile* only) {
  BusyOpen open{file.open(path, access, only), 0};
  if (open.result != OpenResult::Busy) return open;
  std::int64_t start = clock.monotonicMs();
  // The time is checked before the sleep, so with 3000 and 10 a check at 2995 ms still allows one
  // more try at about 3005 ms.
  while (open.result == OpenResult::Busy && clock.monotonicMs() - start < wait.totalMs) {
    clock.sleepMs(wait.stepMs);
    open.result = file.open(path, access, only);
  }
  open.waitedMs = clock.monotonicMs() - start;
  return open;
}

}  // namespace plomir::platform
