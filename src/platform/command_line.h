// The splitting rules of a command line that reaches the process as one text (Windows).
#pragma once

#include <string>
#include <string_view>

namespace plomir::platform {

// The argument after the program's name: bytes 0x01..0x20 separate arguments, a double
// quote switches quoting and is dropped, two in a row are dropped together, no escapes.
std::string argumentAfterProgramName(std::string_view commandLine);

}  // namespace plomir::platform
