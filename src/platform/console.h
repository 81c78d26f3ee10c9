// What a console program needs: its arguments, its folder and text for a person. Only plomir-check
// uses it; the relay never prints, and takes only its user id (process.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "src/platform/process.h"

namespace plomir::platform {

// Every argument after the program's name, in the system's 8-bit code page (Windows: split
// from the wide command line by the system's own rule, each marked when the code page cannot
// hold it exactly).
std::vector<Argument> programArguments(int argc, char** argv);

// Makes `folder` (in the system's 8-bit code page, absolute or relative to the current one) this
// process's working folder, so that currentFolder() reads it as a relay started there would;
// false when it is no folder that can be entered.
bool enterFolder(const std::string& folder);

// Writes text held in the system's 8-bit code page to standard output. Windows: to a console
// as its own characters (WriteConsoleW), since the console's code page is not the ANSI one;
// redirected, as UTF-8. False when the text could not be written.
bool writeToConsole(std::string_view text);

}  // namespace plomir::platform
