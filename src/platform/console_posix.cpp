/*
 * Reads the arguments, changes the working folder and writes text to standard output through POSIX
 * calls.
 */
#include <unistd.h>

#include <cerrno>

#include "src/platform/console.h"

namespace plomir::platform {

std::vector<Argument> programArguments(int argc, char** argv) {
  std::vector<Argument> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back({argv[i]});
  return arguments;
}

bool enterFolder(const std::string& folder) {
  return ::chdir(folder.c_str()) == 0;
}

bool writeToConsole(std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    // Zero counts as failure too, or the loop might never end.
    if (written <= 0) return false;
    // After 3 of 10 bytes, the next write starts at the fourth.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace plomir::platform
