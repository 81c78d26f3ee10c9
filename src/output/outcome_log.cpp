#include "src/output/outcome_log.h"

#include "src/base/failure.h"
#include "src/platform/files.h"
#include "src/platform/process.h"

namespace plomir {

std::string writeOutcomeLine(const std::string& logFile, const std::string& startStamp,
                             std::string_view message, platform::Clock& clock,
                             platform::BusyWait wait) {
  std::string logLine = startStamp;
  logLine += message;
  platform::FileHandle file;
  // Another run writing its line at this instant is waited for, so that its line and this one
  // both land.
  platform::BusyOpen opened = platform::openWhenFree(
      file, logFile, platform::FileAccess::AppendLettingOthersRead, clock, wait);
  if (opened.result == platform::OpenResult::Busy)
    throw RunFailure(FailureKind::LogOpen, logFile, file.lastError(), "Access denied",
                     opened.waitedMs);
  if (opened.result != platform::OpenResult::Opened)
    throw RunFailure(FailureKind::LogOpen, logFile, file.lastError(),
                     platform::openFailureText(file), opened.waitedMs);
  // The line and its end go out in one write so that no reader ever sees half a line.
  std::string bytes = logLine + "\r\n";
  if (!file.writeAll(bytes) || !file.close())
    throw RunFailure(FailureKind::LogWrite, logFile, file.lastError(),
                     platform::systemErrorText(file.lastError()));
  return logLine;
}

}  // namespace plomir
