// The relay's one run, from the working folder to the outcome.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "src/exchange/message.h"
#include "src/exchange/server_exchange.h"
#include "src/output/outcome.h"
#include "src/output/outcome_log.h"
#include "src/output/start_stamp.h"
#include "src/output/trace.h"
#include "src/platform/clock.h"
#include "src/platform/socket.h"
#include "src/relay/folders.h"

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

// What the run reads from the world, gathered by the program's entry.
struct RunWorld {
  std::string workingFolder;
  std::string userIdArgument;
  // The user id argument held a character the system's code page cannot hold exactly.
  bool userIdUnrepresentable = false;
  platform::Clock& clock;
  StampSettings stampSettings;
  PathStyle paths;
  platform::Network& network;
  ExchangeTimings timings;
  LogWait logWait;
  Trace& trace;
  // For the trace only.
  std::string workingFolderAsGiven = {};
  std::string temporaryFolder = {};
  std::string version = {};
};

class RelayRun {
 public:
  explicit RelayRun(RunWorld world);

  // Performs the run once. Throws a RunFailure on a failure that no step turns into an
  // outcome; the run then ends where it stands, without a log line.
  Outcome perform();

  const RunContext& context() const { return context_; }

 private:
  Outcome performSteps();
  std::optional<Outcome> settleLocations();
  std::optional<Outcome> settleUser(Layout layout, std::string& userId);
  Outcome relayCommand();
  void traceStart();

  RunWorld world_;
  RunContext context_;
  // Left open on the paths that end without an answer, until the process ends.
  std::unique_ptr<ServerExchange> exchange_;
};

}  // namespace plomir
