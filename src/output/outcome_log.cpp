#include "output/outcome_log.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/files.h"

namespace plomir {

void writeOutcomeLine(const std::string& logFile, const std::string& startStamp,
                      std::string_view message, std::string& logLine, LogWait wait) {
  logLine = startStamp;
  logLine += message;
  platform::FileHandle file;
  platform::OpenResult opened = file.open(logFile, platform::FileAccess::AppendLettingOthersRead);
  // Another run writing its line at this instant is waited for, so that its line and this one
  // both land.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait.totalMs);
  while (opened == platform::OpenResult::Busy && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(wait.stepMs));
    opened = file.open(logFile, platform::FileAccess::AppendLettingOthersRead);
  }
  if (opened != platform::OpenResult::Opened) throw std::runtime_error("Access denied");
  // The line and its end go out in one write so that no reader ever sees half a line.
  std::string bytes = logLine + "\r\n";
  if (!file.writeAll(bytes)) throw std::runtime_error("Disk Full");
  if (!file.close()) throw std::runtime_error("Disk Full");
}

}  // namespace plomir
