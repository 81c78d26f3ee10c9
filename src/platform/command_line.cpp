#include "src/platform/command_line.h"

namespace plomir::platform {
namespace {

bool separates(char c) {
  return c >= 0x01 && c <= 0x20;
}

// Takes the argument that starts at or after `at`; moves `at` past it.
std::string takeArgument(std::string_view line, std::size_t& at) {
  while (at < line.size() && separates(line[at])) ++at;
  std::string argument;
  bool quoting = false;
  while (at < line.size() && (quoting || !separates(line[at]))) {
    if (line[at] != '"') {
      argument += line[at++];
    } else if (at + 1 < line.size() && line[at + 1] == '"') {
      at += 2;
    } else {
      quoting = !quoting;
      ++at;
    }
  }
  return argument;
}

}  // namespace

std::string argumentAfterProgramName(std::string_view commandLine) {
  std::size_t at = 0;
  takeArgument(commandLine, at);
  return takeArgument(commandLine, at);
}

}  // namespace plomir::platform
