// plomir-check: checks this machine's set-up for the relay, and its server, without sending a
// command; for support staff and integrators at a console. Its exit statuses are those of
// check.h.

#include <optional>
#include <string>
#include <vector>

#include "src/check/check.h"
#include "src/platform/console.h"
#include "src/platform/files.h"
#include "src/platform/process.h"

namespace {

using plomir::platform::Argument;

constexpr std::string_view Usage =
    "usage: plomir-check [--folder FOLDER] [--user ID] [--server HOST:PORT] [--relay PATH]\n"
    "  Checks what plomir-relay would do when started in FOLDER (default: this folder): its\n"
    "  options and settings file, its folders and files, and its server (the command file's,\n"
    "  or HOST:PORT), up to the server's greeting. It never sends a command and never changes\n"
    "  the command, response or log files. --user: the per-user layout's id. --relay: the\n"
    "  relay whose plomir-relay.ini counts (default: the one beside plomir-check).\n"
    "  Exit status: 0 when the relay would reach its server and could write its files, 1 when\n"
    "  a FAIL line says why not, 2 for a wrong call.\n";

struct Arguments {
  std::optional<Argument> folder, user, server, relay;
  bool wrong = false;
};

Arguments readArguments(const std::vector<Argument>& words) {
  Arguments arguments;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i].bytes;
    std::optional<Argument>* slot = word == "--folder"   ? &arguments.folder
                                    : word == "--user"   ? &arguments.user
                                    : word == "--server" ? &arguments.server
                                    : word == "--relay"  ? &arguments.relay
                                                         : nullptr;
    if (slot == nullptr || i + 1 == words.size()) {
      arguments.wrong = true;
      return arguments;
    }
    *slot = words[++i];
  }
  return arguments;
}

std::optional<std::string> bytesOf(const std::optional<Argument>& argument) {
  if (!argument) return std::nullopt;
  return argument->bytes;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace plomir;
  std::vector<platform::Argument> words = platform::programArguments(argc, argv);
  Arguments arguments = readArguments(words);
  if (arguments.wrong) {
    platform::writeToConsole(Usage);
    return CheckUsageStatus;
  }
  if (!platform::prepareProcess(CheckCrashStatus)) {
    platform::writeToConsole("FAIL  system: the process cannot be prepared (Winsock)\n");
    return CheckFoundProblemsStatus;
  }
  try {
    std::string folder =
        arguments.folder ? arguments.folder->bytes : platform::currentFolder().used;
    SystemWorld system = readSystemWorld(bytesOf(arguments.relay));
    CheckWorld world{
        .workingFolder = folder,
        .userId = arguments.user.value_or(platform::Argument{}),
        .server = bytesOf(arguments.server),
        .system = system,
        .canWriteIn = platform::canWriteIn,
        .version = PLOMIR_VERSION,
    };
    std::vector<Finding> findings = checkRelay(world).findings;
    platform::writeToConsole(reportText(findings));
    return checkExitStatus(findings);
  } catch (const std::exception& failure) {
    platform::writeToConsole(std::string("FAIL  check: ") + failure.what() + "\n");
    return CheckFoundProblemsStatus;
  }
}
