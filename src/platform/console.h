// Text for a person at a console: only plomir-check prints; the relay never does.
#pragma once

#include <string_view>

namespace plomir::platform {

// Writes text held in the system's 8-bit code page to standard output. Windows: to a console
// as its own characters (WriteConsoleW), since the console's code page is not the ANSI one;
// redirected, as UTF-8. False when the text could not be written.
bool writeToConsole(std::string_view text);

}  // namespace plomir::platform
