// What the process learns from the system at its start.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plomir::platform {

// The full path of the current working folder, however long, as the system's 8-bit bytes.
// Throws a RunFailure when the system cannot give it.
std::string currentFolder();

// The argument that names the user: the first one after the program's name, empty when
// there is none.
std::string userIdArgument(int argc, char** argv);

// The folder separator of this system's paths.
char pathSeparator();

// Where the fixed paths on drive C: live: "C:" on Windows; elsewhere the drive root folder
// chosen for the installation, without a separator at its end.
std::string driveRoot();

// Every environment variable the relay reads comes through here. The value is the system's
// text without any lossy conversion (UTF-8 on Windows, the bytes elsewhere), so that a
// lookalike such as a fullwidth digit never compares equal to an ASCII one.
std::optional<std::string> environmentVariable(const char* name);

// The system's own text for one of its error codes, without a trailing line end.
std::string systemErrorText(int code);

// Makes the process ready before anything else runs. On Windows: never a dialog (no crash
// report box, no runtime-error box, no "no disk" prompt), a crash, an abort or a terminate ends
// the process with 217, and the socket library is loaded; false when it cannot be. Elsewhere a
// crash keeps its signal.
bool startProcess();

}  // namespace plomir::platform
