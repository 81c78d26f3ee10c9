// The daily outcome log: one line for each run that ended without an answer.
#pragma once

#include <string>
#include <string_view>

#include "src/platform/clock.h"

namespace plomir {

// How long a run waits for another run that is writing its line into the same file.
struct LogWait {
  int totalMs = 3000;
  int stepMs = 10;
};

// Adds the stamp followed by the message and CR LF at the end of logFile, creating the file
// when missing, and returns the line without its CR LF. Throws a RunFailure when the line
// cannot be written.
std::string writeOutcomeLine(const std::string& logFile, const std::string& startStamp,
                             std::string_view message, platform::Clock& clock, LogWait wait = {});

}  // namespace plomir
