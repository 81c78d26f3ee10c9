// What the process learns from the system at its start.
#pragma once

#include <bitset>
#include <optional>
#include <string>
#include <string_view>

namespace plomir::platform {

struct WorkingFolder {
  std::string used;  // the full path as the relay uses it, in the system's 8-bit bytes
  // As the system gave it (Windows: in UTF-8), when the folder used differs from it: in letter
  // case, or by a character the code page lacks.
  std::string asGiven;
};

// The current working folder, however long. Throws a RunFailure when the system cannot give
// it.
WorkingFolder currentFolder();

// An argument of the command line in the system's 8-bit bytes.
struct Argument {
  std::string bytes;
  // Windows: the system's 8-bit code page cannot hold the argument exactly; `bytes` then holds
  // its default character in place of what it lacks.
  bool unrepresentable = false;
  bool operator==(const Argument&) const = default;
};

// The first argument after the program's name, the relay's user id; empty when there is none.
Argument userIdArgument(int argc, char** argv);

// This process's id.
long processId();

// The user's folder for temporary files, without a separator at its end ($TMPDIR, else /tmp;
// on Windows GetTempPathW). On Windows a folder whose name the system's code page cannot hold
// is replaced, so that a trace there can always be written: by its short (8.3) name when that
// one can be held, else by the Windows folder's Temp; `from` then says "short-name" or
// "system", and is empty otherwise.
struct TemporaryFolder {
  std::string path = {};
  std::string from = {};
};
TemporaryFolder temporaryFolder();

// The bytes that start a double-byte character in the system's 8-bit code page (Windows code
// pages 932, 936, 949 and 950); none in single-byte code pages, in UTF-8 and on Linux.
using LeadBytes = std::bitset<256>;
LeadBytes codePageLeadBytes();

// The folder separator of this system's paths.
char pathSeparator();

// How the fixed paths are spelt.
struct PathStyle {
  char separator = '\\';
  std::string driveRoot = "C:";  // what stands for "C:" in the fixed paths
  // The code page's double-byte lead bytes: the byte after one is never a separator.
  LeadBytes leadBytes = {};
};

// Where the fixed paths on drive C: live: "C:" on Windows; elsewhere the drive root folder
// chosen for the installation, without a separator at its end.
std::string driveRoot();

// Every environment variable the relay reads comes through here. The value is the system's
// text without any lossy conversion (UTF-8 on Windows, the bytes elsewhere), so that a
// lookalike such as a fullwidth digit never compares equal to an ASCII one.
std::optional<std::string> environmentVariable(std::string_view name);

// A file in this program's own folder: its path in the system's 8-bit bytes, empty when the
// folder cannot be learnt. Windows: when the code page cannot hold that path exactly, the path
// is empty and `unnameable` says whether the file is there all the same.
struct BesideProgram {
  std::string path;
  bool unnameable = false;
};
BesideProgram fileBesideProgram(std::string_view name);

// A path given in an environment variable's text, in the system's 8-bit bytes; empty when the
// code page cannot hold it exactly (Windows).
std::string pathFromEnvironment(std::string_view text);

// The system's own text for one of its error codes, without a trailing line end.
std::string systemErrorText(int code);

// Makes the process ready before anything else runs; false when it cannot be. On Windows:
// never a dialog (no crash report box or Windows Error Reporting window, no runtime-error box,
// no "no disk" prompt), a crash, an abort or a terminate that reaches the process's filter ends
// it with crashStatus, and the socket library is loaded. On Linux a write past the file-size limit
// or to a peer that has gone fails instead of killing the process; a crash keeps its signal.
bool prepareProcess(int crashStatus);

}  // namespace plomir::platform
