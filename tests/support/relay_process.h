// Starts a program the way a calling program starts the relay, and collects what it left.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace plomir::testing {

struct ProcessResult {
  int exitStatus = -1;
  std::string standardOutput;
  std::string standardError;
};

// A variable to set (with a value) or to remove (without one) in the child's environment.
using EnvironmentChange = std::pair<std::string, std::optional<std::string>>;

struct ProcessStart {
  std::string program;
  // POSIX: each one an argv element. Windows: UTF-8, joined with blanks into the command line
  // as they are, so a test can write any quoting.
  std::vector<std::string> arguments;
  std::filesystem::path workingFolder;
  // Applied to the test's own environment, in order.
  std::vector<EnvironmentChange> environment;
  // A program and its arguments that start `program`, such as {"/usr/bin/prlimit", "--as=N"}.
  std::vector<std::string> wrapper;
};

// The system refused to start the program (no pipe, no process): nothing ran, so the start may
// be tried again. Wine does this now and then when many programs start at once, or on a loaded
// machine; the message carries the system's code.
struct StartRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs the program to its end. A refused start is tried a few times before StartRefused
// reaches the test.
ProcessResult runProcess(const ProcessStart& start);

// One start, from the system's half; throws StartRefused when nothing ran.
ProcessResult runProcessOnce(const ProcessStart& start);

// The test's environment with the changes applied, as NAME=VALUE entries.
std::vector<std::string> changedEnvironment(const std::vector<std::string>& inherited,
                                            const std::vector<EnvironmentChange>& changes);

}  // namespace plomir::testing
