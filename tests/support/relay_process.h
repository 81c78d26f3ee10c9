// Starts a program the way a calling program starts the relay, and collects what it left.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace plomir::testing {

struct ProcessResult {
  int exitStatus = -1;
  std::string standardOutput;
  std::string standardError;
};

struct ProcessStart {
  std::string program;
  // Each one an argv element; on Windows joined with blanks into the command line, unquoted.
  std::vector<std::string> arguments;
  std::filesystem::path workingFolder;
  std::vector<std::pair<std::string, std::string>> environment;  // added to the test's own
};

ProcessResult runProcess(const ProcessStart& start);

}  // namespace plomir::testing
