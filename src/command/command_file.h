// The command file: which server to reach and which command to send.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/failure.h"
#include "src/platform/files.h"

namespace plomir {

struct CommandRecord {
  std::string host;
  std::string port;
  std::string command;
};

// What reading the command file found. LineShort ends the run with a failure, not an outcome.
enum class CommandFileState { Found, Missing, Empty, DataMissing, LineShort };

// A byte order mark at the file's start. The relay reads the bytes as they are whatever it is;
// the trace names it, since a file written as UTF-16 (Windows PowerShell 5's ">" and Out-File)
// can only fail.
enum class ByteOrderMark { None, Utf8, Utf16Le, Utf16Be };

// The words the trace and plomir-check use for them.
constexpr std::string_view wordOf(CommandFileState state) {
  switch (state) {
    case CommandFileState::Found:
      return "found";
    case CommandFileState::Missing:
      return "missing";
    case CommandFileState::Empty:
      return "empty";
    case CommandFileState::DataMissing:
      return "data-missing";
    case CommandFileState::LineShort:
      return "line-short";
  }
  return "unknown";
}

constexpr std::string_view wordOf(ByteOrderMark bom) {
  switch (bom) {
    case ByteOrderMark::Utf8:
      return "utf-8";
    case ByteOrderMark::Utf16Le:
      return "utf-16le";
    case ByteOrderMark::Utf16Be:
      return "utf-16be";
    case ByteOrderMark::None:
      break;
  }
  return "none";
}

struct CommandRead {
  CommandFileState state = CommandFileState::Missing;
  CommandRecord record;  // all texts non-empty when Found
  std::size_t fileSize = 0;
  ByteOrderMark bom = ByteOrderMark::None;
  std::size_t shortLineFields = 0;  // LineShort: the fields of the first short line
  bool ownerUnchecked = false;      // private, but the volume keeps no owners
};

// Lines end at CR, LF or CR LF; a final line end opens no further line. The lines are views
// into `content`.
std::vector<std::string_view> splitCommandLines(std::string_view content);

// Fields separated by "|"; a field may be quoted with double quotes, doubled inside.
std::vector<std::string> splitCommandFields(std::string_view line);

// Reads fields 2 to 4 of every line in turn, so the last line's stand at the end; a line with
// fewer than four fields stops it as LineShort.
CommandRead parseCommandRecord(std::string_view content);

// The failure a short line ends the run with, naming `source`.
RunFailure lineShortFailure(const CommandRead& read, const std::string& source);

// Throws a RunFailure when the file cannot be opened or, when it is to be `only` the user's,
// belongs to another user; a short line is the caller's to end on.
CommandRead readCommandRecord(const std::string& commandFile,
                              const platform::PrivateFile* only = nullptr);

}  // namespace plomir
