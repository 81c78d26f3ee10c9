// Opening a file that another program may hold for a moment: another run writing its log line,
// or a virus scanner, backup or indexing program that opened a file right after it was written.
#pragma once

#include <cstdint>
#include <string>

#include "src/platform/clock.h"
#include "src/platform/files.h"

namespace plomir::platform {

// How long a step waits for a busy file, in short steps.
struct BusyWait {
  int totalMs = 3000;
  int stepMs = 10;
};

struct BusyOpen {
  OpenResult result = OpenResult::Failed;
  std::int64_t waitedMs = 0;  // how long the file was busy before this result; 0 when never
};

// Opens `path`, trying again while it is busy until `wait.totalMs` have passed on the clock.
// Busy is still the result when the file stayed busy throughout.
BusyOpen openWhenFree(FileHandle& file, const std::string& path, FileAccess access, Clock& clock,
                      BusyWait wait, const PrivateFile* only = nullptr);

}  // namespace plomir::platform
