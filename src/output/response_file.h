// The response file through which the calling program receives the server's answer.
#pragma once

#include <string>

namespace plomir {

// Creates the file or empties it; while it is open nobody else may use it. Throws on failure.
void resetResponseFile(const std::string& responseFile);

// Replaces the content with the answer and CR LF, written from the answer's own buffer.
// Throws on failure.
void writeResponseFile(const std::string& responseFile, const std::string& answer);

}  // namespace plomir
