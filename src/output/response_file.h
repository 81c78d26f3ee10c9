// The response file through which the calling program receives the server's answer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "src/platform/busy_file.h"

namespace plomir {

// Both steps wait for a file that another program holds for a moment (a scanner that opened it
// right after it was written, another run); a file still busy after `wait` fails as any other.
// When the file is to be `only` the user's, another user's file fails at once, left as it was.
struct ResponseStep {
  std::int64_t busyMs = 0;      // how long the file was waited for
  bool ownerUnchecked = false;  // private, but the volume keeps no owners
};

// Creates the file or empties it; while it is open nobody else may use it. Throws a
// RunFailure on failure.
ResponseStep resetResponseFile(const std::string& responseFile, platform::Clock& clock,
                               platform::BusyWait wait = {},
                               const platform::PrivateFile* only = nullptr);

// Replaces the content with the answer and CR LF. The answer comes in pieces, written one by
// one from where they were received, never gathered. Throws a RunFailure on failure.
ResponseStep writeResponseFile(const std::string& responseFile,
                               std::span<const std::string_view> answer, platform::Clock& clock,
                               platform::BusyWait wait = {},
                               const platform::PrivateFile* only = nullptr);

}  // namespace plomir
