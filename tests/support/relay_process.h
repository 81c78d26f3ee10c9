// Starts a program the way a calling program starts the relay, and collects what it left.
#pragma once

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
  std::vector<std::string> arguments;
  std::string workingFolder;
  std::vector<std::pair<std::string, std::string>> environment;  // added to the test's own
};

ProcessResult runProcess(const ProcessStart& start);

}  // namespace plomir::testing
