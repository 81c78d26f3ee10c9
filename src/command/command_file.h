// The command file: which server to reach and which command to send.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "relay/outcome.h"

namespace plomir {

struct CommandRecord {
  std::string host;
  std::string port;
  std::string command;
};

// Lines end at CR, LF or CR LF; a final line end opens no further line. The lines are views
// into `content`.
std::vector<std::string_view> splitCommandLines(std::string_view content);

// Fields separated by "|"; a field may be quoted with double quotes, doubled inside.
std::vector<std::string> splitCommandFields(std::string_view line);

// Takes fields 2 to 4 of every line in turn, so the last line's stand at the end. Throws
// when a line gives fewer than four fields.
std::variant<CommandRecord, Outcome> takeCommandRecord(std::string_view content);

// A record whose texts are all non-empty, or CommandFileMissing, CommandFileEmpty or
// CommandDataMissing. Throws when the file cannot be opened or a line is short.
std::variant<CommandRecord, Outcome> readCommandRecord(const std::string& commandFile);

}  // namespace plomir
