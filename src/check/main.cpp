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
#include "src/platform/system.h"

namespace {

using plomir::platform::Argument;

const std::string Usage =
    "usage: plomir-check [--folder FOLDER] [--user ID] [--server HOST:PORT] [--relay PATH]\n"
    "  Checks what plomir-relay would do when started in FOLDER (default: this folder): its\n"
    "  options and settings file, its folders and files, and its server (the command file's,\n"
    "  or HOST:PORT, an IPv6 address as [::1]:PORT), up to the server's greeting, which it\n"
    "  waits for " +
    std::to_string(plomir::CheckGreetingTotalMs / 1000) +
    " s at most in all. It never sends a command and never changes\n"
    "  the command, response or log files. --user: the per-user layout's id. --relay: the\n"
    "  relay (its exe or its folder) whose plomir-relay.ini counts (default: the one beside\n"
    "  plomir-check). --help, -h or /? shows this.\n"
    "  Exit status: 0 when the relay would reach its server and could write its files, 1 when\n"
    "  a FAIL line says why not, 2 for a wrong call.\n";

struct Arguments {
  std::optional<Argument> folder, user, server, relay;
  bool wrong = false;
  bool help = false;
};

Arguments readArguments(const std::vector<Argument>& words) {
  Arguments arguments;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i].bytes;
    if (word == "--help" || word == "-h" || word == "/?") {
      arguments.help = true;
      return arguments;
    }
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

// Whether a path names its folder from a root rather than from the current folder.
bool absolute(const std::string& path, char separator) {
  if (separator == '/') return path.starts_with('/');
  return path.starts_with("\\\\") ||
         (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/'));
}

// Windows' argument rules turn "C:\Caixa 1\" (a quoted folder with a trailing separator, as
// PowerShell completes it) into C:\Caixa 1" : the quote is not part of the folder.
std::string typedFolder(std::string folder, char separator) {
  if (separator == '\\' && folder.ends_with('"')) folder.pop_back();
  return folder;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace plomir;
  std::vector<platform::Argument> words = platform::programArguments(argc, argv);
  Arguments arguments = readArguments(words);
  if (arguments.wrong || arguments.help) {
    platform::writeToConsole(Usage);
    return arguments.help ? CheckPassedStatus : CheckUsageStatus;
  }
  if (!platform::prepareProcess(CheckCrashStatus)) {
    platform::writeToConsole("FAIL  system: the process cannot be prepared (Winsock)\n");
    return CheckFoundProblemsStatus;
  }
  try {
    platform::System& system = platform::thisSystem();
    platform::Clock& clock = platform::systemClock();
    // A relative --relay names a path from where the check was started.
    char separator = system.pathStyle().separator;
    std::optional<std::string> relay = bytesOf(arguments.relay);
    if (relay && !absolute(*relay, separator))
      relay = system.currentFolder().used + separator + *relay;
    // The folder as a relay started there reads it: absolute, without trailing separators, in
    // the letter case its names are stored in. The settings are read from there, as the relay
    // reads them (a relative PLOMIR_SETTINGS names a file from its working folder).
    std::string typed;
    bool entered = true;
    if (arguments.folder) {
      typed = typedFolder(arguments.folder->bytes, separator);
      entered = !arguments.folder->unrepresentable && platform::enterFolder(typed);
    }
    SettingsPlace place = settingsPlace(system, relay);
    std::string relayFolder = place.besideProgram;
    relayFolder = relayFolder.substr(0, relayFolder.find_last_of("/\\") + 1);
    CheckWorld world{
        .system = system,
        .clock = clock,
        .settings = readSettings(system, place, clock),
        .workingFolder = entered ? system.currentFolder().used : typed,
        .folderEntered = entered,
        .userId = arguments.user.value_or(platform::Argument{}),
        .userIdGiven = arguments.user.has_value(),
        .server = bytesOf(arguments.server),
        .version = PLOMIR_VERSION,
        .relayFolder = relayFolder,
    };
    std::vector<Finding> findings = checkRelay(world).findings;
    platform::writeToConsole(reportText(findings));
    return checkExitStatus(findings);
  } catch (const std::exception& failure) {
    platform::writeToConsole(std::string("FAIL  check: ") + failure.what() + "\n");
    return CheckFoundProblemsStatus;
  }
}
