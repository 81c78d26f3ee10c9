// The daily outcome log: one line for each run that ended without an answer.
#pragma once

#include <string>
#include <string_view>

#include "src/platform/busy_file.h"

namespace plomir {

// Adds the stamp followed by the message and CR LF at the end of logFile, creating the file
// when missing, and returns the line without its CR LF. A log that another run or program
// holds is waited for. Throws a RunFailure when the line cannot be written.
std::string writeOutcomeLine(const std::string& logFile, const std::string& startStamp,
                             std::string_view message, platform::Clock& clock,
                             platform::BusyWait wait = {});

}  // namespace plomir
