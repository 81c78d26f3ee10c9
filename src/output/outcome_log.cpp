#include "src/output/outcome_log.h"

#include "src/base/failure.h"
#include "src/platform/files.h"
#include "src/platform/process.h"

namespace plomir {

std::string writeOutcomeLine(const std::string& logFile, const std::string& startStamp,
                             std::string_view message, platform::Clock& clock, LogWait wait) {
  std::string logLine = startStamp;
  logLine += message;
  platform::FileHandle file;
  platform::OpenResult opened = file.open(logFile, platform::FileAccess::AppendLettingOthersRead);
  // Another run writing its line at this instant is waited for, so that its line and this one
  // both land.
  std::int64_t deadline = clock.monotonicMs() + wait.totalMs;
  while (opened == platform::OpenResult::Busy && clock.monotonicMs() < deadline) {
    clock.sleepMs(wait.stepMs);
    opened = file.open(logFile, platform::FileAccess::AppendLettingOthersRead);
  }
  if (opened == platform::OpenResult::Busy)
    throw RunFailure(FailureKind::LogOpen, logFile, file.lastError(), "Access denied");
  if (opened != platform::OpenResult::Opened)
    throw RunFailure(FailureKind::LogOpen, logFile, file.lastError(),
                     platform::systemErrorText(file.lastError()));
  // The line and its end go out in one write so that no reader ever sees half a line.
  std::string bytes = logLine + "\r\n";
  if (!file.writeAll(bytes) || !file.close())
    throw RunFailure(FailureKind::LogWrite, logFile, file.lastError(),
                     platform::systemErrorText(file.lastError()));
  return logLine;
}

}  // namespace plomir
