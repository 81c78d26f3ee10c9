// The steps of one run, written once. The relay walks them with actions that write and send
// (RelayRun), and a failure that ends the run with 217 leaves its action as a thrown RunFailure,
// so the walk stops there. plomir-check walks them with actions that change nothing: they read,
// probe and connect up to the greeting, report instead of throwing, and so the walk goes on past
// a failed step to those that do not depend on it; no server is greeted after a refusal.
#pragma once

#include <optional>
#include <string>

#include "src/base/failure.h"
#include "src/command/command_file.h"
#include "src/output/outcome.h"
#include "src/plan/plan.h"
#include "src/platform/clock.h"
#include "src/settings/settings.h"

namespace plomir {

// What a walk is made from: the settings and what the program's start found.
struct RunInput {
  const Settings& settings;
  std::optional<RunFailure> startFailure;  // the process could not start the run
  std::string workingFolder;
  platform::Argument userId;
  PathStyle paths;
  platform::Clock& clock;
  ServicePort servicePort;
  ExchangeTimings timings = {};
  // plomir-check's --server: given, it stands in place of the command file's server, and one
  // that is not HOST:PORT (`server` empty) for none.
  bool serverGiven = false;
  std::optional<CommandRecord> server = {};
};

// One action per step, called in this order.
class RunActions {
 public:
  virtual ~RunActions() = default;
  // The settings as read; `refusal` ends every run before any file: a start that failed, or
  // settings that are not what an administrator meant.
  virtual void settingsRead(const std::optional<RunFailure>& refusal) = 0;
  // The plan made: the log folder and the trace beside it.
  virtual void logFolder(const RunPlan& plan) = 0;
  // A TLS option that is set but not well formed, which ends every run before any file.
  virtual void tlsOptionsRead(const std::optional<RunFailure>& refusal) = 0;
  // The layout and the run's files (none: the per-user layout without a usable user id).
  virtual void filesLocated(const RunPlan& plan) = 0;
  // The command file; Found holds the server and the command.
  virtual CommandRead commandRead(const FileLocations& files) = 0;
  // The client certificate configured for the server, looked up before any connection.
  virtual platform::ClientCertificateFound clientCertificateFound(const ServerPlan& server) = 0;
  // The server's options contradict each other, or its client certificate cannot be offered:
  // the run ends before any connection.
  virtual void serverRefused(const ServerPlan& server, const RunFailure& refusal) = 0;
  // Connects to the server and waits for its greeting; whether it was accepted.
  virtual bool greeted(const ServerPlan& server) = 0;
  // Empties an earlier answer before the command goes out.
  virtual void responseReset() = 0;
  // Sends the command and waits for the answer; whether one came.
  virtual bool answered(const std::string& command) = 0;
  // Writes the answer into the response file.
  virtual void responseWritten() = 0;
  // The outcome, for its log line.
  virtual void ended(Outcome outcome) = 0;
};

// The outcome; none when a refusal kept the walk from any server (only a walk whose actions
// report instead of throwing gets there).
std::optional<Outcome> walkRun(const RunInput& input, RunActions& actions);

}  // namespace plomir
