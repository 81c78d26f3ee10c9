/*
 * Opens a file and, while it comes back Busy, tries again after each step until another result
 * comes or the total wait is used up.
 */
#include "src/output/busy_file.h"

namespace plomir {

BusyOpen openWhenFree(platform::FileHandle& file, const std::string& path,
                      platform::FileAccess access, platform::Clock& clock, BusyWait wait,
                      const platform::PrivateFile* only) {
  BusyOpen open{file.open(path, access, only), 0};
  if (open.result != platform::OpenResult::Busy) return open;
  std::int64_t start = clock.monotonicMs();
  while (open.result == platform::OpenResult::Busy && clock.monotonicMs() - start < wait.totalMs) {
    clock.sleepMs(wait.stepMs);
    // A result other than Busy also ends the wait.
    open.result = file.open(path, access, only);
  }
  open.waitedMs = clock.monotonicMs() - start;
  return open;
}

}  // namespace plomir
