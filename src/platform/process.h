// What the process learns from the system at its start.
#pragma once

#include <string>

namespace plomir::platform {

// The full path of the current working folder, however long, as the system's 8-bit bytes.
std::string currentFolder();

// The first argument after the program's name, empty when there is none.
std::string firstArgument(int argc, char** argv);

// The folder separator of this system's paths.
char pathSeparator();

// Where the fixed paths on drive C: live: "C:" on Windows; elsewhere the drive root folder
// chosen for the installation, without a separator at its end.
std::string driveRoot();

// Makes the system's libraries ready; false when they cannot be loaded.
bool startSystemLibraries();

}  // namespace plomir::platform
