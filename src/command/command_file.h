// The command file: which server to reach and which command to send.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plomir {

struct CommandRecord {
  std::string host;
  std::string port;
  std::string command;
};

// What reading the command file found.
enum class CommandFileState { Found, Missing, Empty, DataMissing };

struct CommandRead {
  CommandFileState state = CommandFileState::Missing;
  CommandRecord record;  // all texts non-empty when Found
  std::size_t fileSize = 0;
};

// Lines end at CR, LF or CR LF; a final line end opens no further line. The lines are views
// into `content`.
std::vector<std::string_view> splitCommandLines(std::string_view content);

// Fields separated by "|"; a field may be quoted with double quotes, doubled inside.
std::vector<std::string> splitCommandFields(std::string_view line);

// Reads fields 2 to 4 of every line in turn, so the last line's stand at the end. Throws a
// RunFailure naming `source` when a line gives fewer than four fields.
CommandRead parseCommandRecord(std::string_view content, const std::string& source = "");

// Throws a RunFailure when the file cannot be opened or a line is short.
CommandRead readCommandRecord(const std::string& commandFile);

}  // namespace plomir
