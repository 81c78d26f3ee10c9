// plomir-check: checks this machine's set-up for the relay, and its server, without sending a
// command; for support staff and integrators at a console. Its exit statuses are those of
// exit_status.h.

#include <optional>
#include <string>
#include <vector>

#include "src/check/check.h"
#include "src/platform/console.h"
#include "src/platform/files.h"
#include "src/platform/process.h"
#include "src/platform/tls.h"
#include "src/relay/exit_status.h"

namespace {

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
  std::optional<std::string> folder, user, server, relay;
  bool wrong = false;
};

Arguments readArguments(const std::vector<std::string>& words) {
  Arguments arguments;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::optional<std::string>* slot = words[i] == "--folder"   ? &arguments.folder
                                       : words[i] == "--user"   ? &arguments.user
                                       : words[i] == "--server" ? &arguments.server
                                       : words[i] == "--relay"  ? &arguments.relay
                                                                : nullptr;
    if (slot == nullptr || i + 1 == words.size()) {
      arguments.wrong = true;
      return arguments;
    }
    *slot = words[++i];
  }
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace plomir;
  std::vector<std::string> words = platform::programArguments(argc, argv);
  Arguments arguments = readArguments(words);
  if (arguments.wrong) {
    platform::writeToConsole(Usage);
    return CheckUsageStatus;
  }
  if (!platform::prepareProcess(UnhandledFailureStatus)) {
    platform::writeToConsole("FAIL  system: the process cannot be prepared (Winsock)\n");
    return CheckFoundProblemsStatus;
  }
  try {
    std::string folder = arguments.folder ? *arguments.folder : platform::currentFolder().used;
    CheckWorld world{
        .workingFolder = folder,
        .userId = arguments.user,
        .server = arguments.server,
        .clock = platform::systemClock(),
        .paths = PathStyle{platform::pathSeparator(), platform::driveRoot(),
                           platform::codePageLeadBytes()},
        .network = platform::systemNetwork(),
        .settings =
            readSettings(platform::environmentVariable, settingsPlaceOfProcess(arguments.relay),
                         platform::systemClock(), BusyWait{}),
        .tlsClient = platform::systemTls,
        .canWriteIn = platform::canWriteIn,
        .version = PLOMIR_VERSION,
    };
    std::vector<Finding> findings = checkRelay(world);
    platform::writeToConsole(reportText(findings));
    return checkExitStatus(findings);
  } catch (const std::exception& failure) {
    platform::writeToConsole(std::string("FAIL  check: ") + failure.what() + "\n");
    return CheckFoundProblemsStatus;
  }
}
