// The relay's one run, from the working folder to the outcome.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "src/base/failure.h"
#include "src/exchange/message.h"
#include "src/exchange/server_exchange.h"
#include "src/output/event_entry.h"
#include "src/output/outcome.h"
#include "src/output/outcome_log.h"
#include "src/output/start_stamp.h"
#include "src/output/trace.h"
#include "src/plan/access.h"
#include "src/plan/plan.h"
#include "src/plan/steps.h"
#include "src/platform/clock.h"
#include "src/platform/event_log.h"
#include "src/platform/socket.h"
#include "src/platform/system.h"
#include "src/settings/settings.h"

namespace plomir {

// The run's texts, all empty at start.
struct RunContext {
  std::string baseFolder;
  std::string host;
  std::string port;
  std::string command;
  Message reply;  // the greeting, then the answer
  std::string logLine;
  std::string logFolder;
  std::string logFile;
  std::string responseFile;
  std::string commandFile;
  std::string startStamp;
  std::string dateStamp;
};

// What only the trace shows.
struct TraceFacts {
  std::string workingFolderAsGiven = {};  // empty when the folder used is the system's text
  platform::TemporaryFolder temporaryFolder = {};  // read only when the trace is on
  std::string version = {};
};

// What the run is given by the program's entry.
struct RunWorld {
  // What the run reads of the system: the network, its TLS, access lists, the account.
  platform::System& system;
  std::string workingFolder;
  platform::Argument userId;
  platform::Clock& clock;
  StampSettings stampSettings = {};
  ExchangeTimings timings = {};      // early answers and the connect bound come from the settings
  platform::BusyWait busyWait = {};  // for the log and the response file
  Trace& trace;
  // The options, or why they are not well formed.
  Settings settings = {};
  // Why the process could not start the run (its libraries, its working folder), if so: the
  // run then only traces it.
  std::optional<RunFailure> startFailure = {};
  // The Windows event log, for the event-log option; unset, no entry is written.
  std::function<platform::EventWrite(const EventEntry&)> writeEvent = {};
  TraceFacts traceFacts = {};
};

// Carries out the run's steps (steps.h) with actions that write and send, stopping at the first
// failure.
class RelayRun final : private RunActions {
 public:
  explicit RelayRun(RunWorld world);

  // Performs the run once. Throws a RunFailure on a failure that no step turns into an
  // outcome; the run then ends where it stands, without a log line.
  Outcome perform();

  // The process's exit status after an outcome.
  int exitStatus(Outcome outcome) const;

  const RunContext& context() const { return context_; }
  // The run's plan, once the run has made it.
  const RunPlan& plan() const { return plan_; }
  // The server's plan, once the command file has named the server.
  const std::optional<ServerPlan>& serverPlan() const { return serverPlan_; }

 private:
  void settingsRead(const std::optional<RunFailure>& refusal) override;
  void logFolder(const RunPlan& plan) override;
  void tlsOptionsRead(const std::optional<RunFailure>& refusal) override;
  void filesLocated(const RunPlan& plan) override;
  CommandRead commandRead(const FileLocations& files) override;
  platform::ClientCertificateFound clientCertificateFound(const ServerPlan& server) override;
  void serverRefused(const ServerPlan& server, const RunFailure& refusal) override;
  bool greeted(const ServerPlan& server) override;
  void responseReset() override;
  bool answered(const std::string& command) override;
  void responseWritten() override;
  void ended(Outcome outcome) override;

  // Who owns `file` and who else may use it, when the trace is on and the system says.
  std::optional<AccessJudgement> fileAccess(const std::string& file);
  // With the event-log option, the run's one entry; what the system answered goes into the
  // trace, and nothing else of the run changes.
  void tellEventLog(const std::optional<EventEntry>& entry);
  EventFacts eventFacts() const;
  const platform::PrivateFile* privateFile() const {
    return privateFile_ ? &*privateFile_ : nullptr;
  }

  RunWorld world_;
  PathStyle paths_;
  RunContext context_;
  RunPlan plan_;
  std::optional<ServerPlan> serverPlan_;
  std::string accountSid_;  // read for private files, or with the first file's access
  std::optional<platform::PrivateFile> privateFile_;  // when the files are the user's alone
  // Left open on the paths that end without an answer, until the process ends; the steps it
  // tells of live as long.
  std::unique_ptr<ExchangeSteps> steps_;
  std::unique_ptr<ServerExchange> exchange_;
};

}  // namespace plomir
