// The plan of one run: every location and choice that the relay's rules make from what a run
// reads of the world, before it touches a file or the server. The relay carries the plan out
// and traces it; plomir-check shows the same plan, so the two can never tell different stories.
// Nothing here reads or changes the system.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/base/failure.h"
#include "src/command/command_file.h"
#include "src/exchange/server_exchange.h"
#include "src/output/outcome.h"
#include "src/plan/folders.h"
#include "src/platform/clock.h"
#include "src/platform/process.h"
#include "src/settings/settings.h"

namespace plomir {

enum class UserIdProblem { None, Empty, PathCharacters, Unrepresentable };

// The word the trace and plomir-check use for it.
constexpr std::string_view wordOf(UserIdProblem problem) {
  switch (problem) {
    case UserIdProblem::Empty:
      return "empty";
    case UserIdProblem::PathCharacters:
      return "holds \\ / or :";
    case UserIdProblem::Unrepresentable:
      return "holds a character the code page lacks";
    case UserIdProblem::None:
      break;
  }
  return "none";
}

// The per-user layout's user id, or why it counts as missing.
struct UserIdReading {
  std::string id;  // empty when missing
  UserIdProblem problem = UserIdProblem::None;
  bool operator==(const UserIdReading&) const = default;
};

// What a run's plan is made from.
struct PlanInput {
  std::string workingFolder;
  platform::Argument userId;
  PathStyle paths;
  platform::LocalTime day;         // the clock's reading that names the log's day
  bool privateFilesAsked = false;  // the private-files option
};

struct RunPlan {
  std::string baseFolder;
  Layout layout = Layout::SharedLayout;
  std::string dateStamp;
  LogLocation log;
  std::optional<UserIdReading> user;   // the per-user layout's only
  std::optional<FileLocations> files;  // none when the per-user layout has no usable user id
  // The files are the user's alone: asked for, and the per-user layout, since the shared pair
  // belongs to every user on purpose.
  bool privateFiles = false;
  bool operator==(const RunPlan&) const = default;
};

RunPlan planRun(const PlanInput& input);

// What the run does with the server that the command file (or plomir-check's --server) names.
struct ServerPlan {
  std::string host;
  std::string port;
  std::optional<int> portNumber;  // the system's reading of `port`, as the connect reads it
  std::span<const platform::AddressFamily> families;  // looked up in this order
  ServerOptions options;
  ExchangeTimings timings;
};

// The outcome of a command file that names no server (Missing, Empty, DataMissing).
Outcome outcomeOf(CommandFileState state);

// What ends every run before any file or connection, in the run's order: settings that are not
// what an administrator meant (the file, the environment, the machine policy), then a TLS option
// that is set but not well formed. The relay throws it; plomir-check shows it and then connects
// to no server, since the relay never would.
std::optional<RunFailure> settingsRefusal(const Settings& settings);
std::optional<RunFailure> tlsOptionRefusal(const Settings& settings);

// A server's options that contradict each other: a client certificate for a server whose TLS is
// off, which would never be offered.
std::optional<RunFailure> serverRefusal(const ServerPlan& server);

// A configured client certificate that cannot be offered ends the run before it connects: the
// server would refuse the run anyway, and support sees why rather than a failed handshake.
std::optional<RunFailure> clientCertificateRefusal(const platform::ClientCertificateChoice& choice,
                                                   const platform::ClientCertificateFound& found);

// The system's reading of a port text (platform::servicePort, or a test's).
using ServicePort = std::function<std::optional<int>(const std::string& port)>;

// `base` holds the conversation's own waits (shortened only by tests).
ServerPlan planServer(const Settings& settings, const std::string& host, const std::string& port,
                      const ServicePort& servicePort, ExchangeTimings base = {});

}  // namespace plomir
