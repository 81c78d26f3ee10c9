// The response file through which the calling program receives the server's answer.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace plomir {

// Creates the file or empties it; while it is open nobody else may use it. Throws a
// RunFailure on failure.
void resetResponseFile(const std::string& responseFile);

// Replaces the content with the answer and CR LF. The answer comes in pieces, written one by
// one from where they were received, never gathered. Throws a RunFailure on failure.
void writeResponseFile(const std::string& responseFile, std::span<const std::string_view> answer);

}  // namespace plomir
