#include "src/relay/run.h"

#include "src/command/command_file.h"
#include "src/output/exit_status.h"
#include "src/output/response_file.h"
#include "src/relay/run_trace.h"

namespace plomir {
namespace {

// Writes each step of the conversation into the trace as it ends, so that each line carries its
// event's moment and a run killed while it waits keeps what happened so far.
class TracedSteps final : public ExchangeSteps {
 public:
  TracedSteps(Trace& trace, const ServerOptions& server) : trace_(trace), server_(server) {}

  void lookedUp(const platform::ConnectReport& report) override { trace_.add(lookupLine(report)); }
  void connected(const platform::ConnectReport& report, std::int64_t ms) override {
    trace_.add(connectLine(report, ms, server_));
  }
  void secured(const TlsReport& report) override { trace_.add(tlsLine(report)); }
  void greeted(const Greeting& greeting) override { trace_.add(greetingLine(greeting)); }
  void sent(std::size_t commandBytes, const platform::SendReport& send) override {
    trace_.add(sentLine(commandBytes, send));
  }
  void received(const ReadReport& read) override { trace_.add(receivedLine(read)); }

 private:
  Trace& trace_;
  ServerOptions server_;
};

}  // namespace

RelayRun::RelayRun(RunWorld world) : world_(std::move(world)) {}

Outcome RelayRun::perform() {
  Trace& trace = world_.trace;
  try {
    Outcome outcome = performSteps();
    trace.add(outcomeLine(outcome, exitStatus(outcome)));
    return outcome;
  } catch (const RunFailure& failure) {
    tellEventLog(failureEvent(failure, eventFacts()));
    trace.add(failureLine(failure));
    throw;
  } catch (const std::exception& failure) {
    RunFailure other(FailureKind::Other, "", 0, failure.what());
    tellEventLog(failureEvent(other, eventFacts()));
    trace.add(failureLine(other));
    throw;
  }
}

int RelayRun::exitStatus(Outcome outcome) const {
  return outcomeExitStatus(outcome, world_.settings.run[options::OutcomeStatus].on);
}

Outcome RelayRun::performSteps() {
  world_.trace.add(startLine(world_));
  refuseEarlyFailures();
  prepareLog();
  refuseMalformedTlsOptions();
  Outcome outcome = locateRunFiles() ? relayCommand() : Outcome::UserMissing;
  if (outcome != Outcome::AnswerWritten)
    context_.logLine = writeOutcomeLine(context_.logFile, context_.startStamp,
                                        outcomeMessage(outcome), world_.clock, world_.busyWait);
  // After the log line: a run that dies on the way still leaves that.
  tellEventLog(outcomeEvent(outcome, eventFacts()));
  return outcome;
}

void RelayRun::tellEventLog(const std::optional<EventEntry>& entry) {
  if (!entry || !world_.settings.run[options::EventLog].on || !world_.writeEvent) return;
  try {
    world_.trace.add(eventLine(*entry, world_.writeEvent(*entry)));
  } catch (...) {
    // An entry that cannot be written never changes the run's end.
  }
}

EventFacts RelayRun::eventFacts() const {
  EventFacts facts{context_.host, context_.port, "", context_.logFile,
                   world_.trace.on() ? world_.trace.file() : ""};
  if (plan_.user) facts.userId = plan_.user->id;
  return facts;
}

// A process that could not start the run, or settings that are not what an administrator meant,
// end it before any file or connection. No folder is made, so the trace goes to the temporary
// folder.
void RelayRun::refuseEarlyFailures() {
  std::optional<RunFailure> failure = world_.startFailure;
  if (!failure) failure = settingsRefusal(world_.settings);
  if (!failure) return;
  world_.trace.open("", world_.traceFacts.temporaryFolder.path + world_.paths.separator +
                            traceFileName(makeDateStamp(world_.clock.now())));
  throw *failure;
}

// The plan, the stamps, the log folder, and the trace's file beside the log.
void RelayRun::prepareLog() {
  // The clock is read twice on purpose (docs/design.md): the stamp shows the first reading,
  // and the log file is the day of the second.
  context_.startStamp = formatStartStamp(world_.clock.now(), world_.stampSettings);
  plan_ = planRun({world_.workingFolder, world_.userId, world_.paths, world_.clock.now(),
                   world_.settings.run[options::PrivateFiles].on});
  context_.baseFolder = plan_.baseFolder;
  context_.dateStamp = plan_.dateStamp;
  context_.logFolder = plan_.log.logFolder;
  context_.logFile = plan_.log.logFile;
  createLogFolder(context_.logFolder, world_.paths.leadBytes);
  std::string traceName = traceFileName(context_.dateStamp);
  world_.trace.open(context_.logFolder + world_.paths.separator + traceName,
                    world_.traceFacts.temporaryFolder.path + world_.paths.separator + traceName);
}

// A misspelt TLS option must never let the command go out in clear text: the run stops here,
// before any file or connection.
void RelayRun::refuseMalformedTlsOptions() {
  std::optional<RunFailure> failure = tlsOptionRefusal(world_.settings);
  if (!failure) return;
  world_.trace.add(tlsConfigLine(*world_.settings.environment.tls.error));
  throw *failure;
}

bool RelayRun::locateRunFiles() {
  world_.trace.add(layoutLine(plan_.baseFolder, plan_.layout));
  if (plan_.user) world_.trace.add(userLine(*plan_.user));
  if (!plan_.files) return false;
  world_.trace.add(filesLine(*plan_.files));
  context_.commandFile = plan_.files->commandFile;
  context_.responseFile = plan_.files->responseFile;
  if (plan_.privateFiles) {
    accountSid_ = world_.accountSid();
    // Without the account no file could be judged: the run must not go on as if it could.
    if (accountSid_.empty())
      throw RunFailure(FailureKind::FileOwner, "", 0, "The running account cannot be read");
    privateFile_ = privateFileOf(accountSid_);
  }
  return true;
}

std::optional<AccessJudgement> RelayRun::fileAccess(const std::string& file) {
  if (!world_.trace.on() || !world_.accessListOf) return std::nullopt;
  std::optional<std::string> sddl = world_.accessListOf(file);
  std::optional<AccessList> list = sddl ? readSddl(*sddl) : std::nullopt;
  if (!list) return std::nullopt;
  if (accountSid_.empty()) accountSid_ = world_.accountSid();
  return judgeAccess(*list, accountSid_, AccessRole::UserFile, false);
}

Outcome RelayRun::relayCommand() {
  Trace& trace = world_.trace;
  const platform::PrivateFile* only = privateFile_ ? &*privateFile_ : nullptr;
  CommandRead read = readCommandRecord(context_.commandFile, only);
  trace.add(commandFileLine(read, read.state == CommandFileState::Missing
                                      ? std::nullopt
                                      : fileAccess(context_.commandFile)));
  if (read.state == CommandFileState::LineShort) throw lineShortFailure(read, context_.commandFile);
  if (read.state != CommandFileState::Found) return outcomeOf(read.state);
  context_.host = std::move(read.record.host);
  context_.port = std::move(read.record.port);
  context_.command = std::move(read.record.command);

  const ServerPlan& server = serverPlan_.emplace(planServer(
      world_.settings, context_.host, context_.port, world_.servicePort, world_.timings));
  ExchangeTls tls{server.options.tls, nullptr};
  if (tls.settings.mode != TlsMode::Off) tls.client = &world_.tlsClient();
  steps_ = std::make_unique<TracedSteps>(trace, server.options);
  exchange_ = std::make_unique<ServerExchange>(world_.network, world_.clock, server.timings,
                                               ExchangeLimits{}, std::move(tls), steps_.get());
  Greeting greeting = exchange_->openSession(context_.host, context_.port);
  context_.reply = std::move(greeting.text);
  if (!greeting.accepted) return Outcome::NoConnection;

  ResponseStep reset =
      resetResponseFile(context_.responseFile, world_.clock, world_.busyWait, only);
  trace.add(responseResetLine(reset, fileAccess(context_.responseFile)));
  context_.reply = Message();  // the greeting's memory goes before the answer comes in
  Answer answer = exchange_->sendAndAwait(context_.command);
  context_.reply = std::move(answer.text);
  if (context_.reply.empty()) return Outcome::NoAnswer;

  ResponseStep written = writeResponseFile(context_.responseFile, context_.reply.pieces(),
                                           world_.clock, world_.busyWait, only);
  trace.add(responseWriteLine(context_.reply.size(), written));
  // Only the answered path closes the connection; the others leave it open until the process
  // ends (docs/design.md).
  exchange_->closeSession();
  exchange_.reset();
  return Outcome::AnswerWritten;
}

}  // namespace plomir
