#include "src/relay/run.h"

#include "src/base/ascii.h"
#include "src/command/command_file.h"
#include "src/output/exit_status.h"
#include "src/output/response_file.h"
#include "src/platform/files.h"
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

// The log folder's missing folders, outermost first; one that cannot be made stops it quietly,
// and the failure shows when the log is written.
void makeLogFolder(const std::string& logFolder, const platform::LeadBytes& lead) {
  if (platform::pathKind(logFolder) == platform::PathKind::Folder) return;
  if (logFolder.size() >= 2 && isAsciiLetter(logFolder[0]) && logFolder[1] == ':' &&
      !platform::driveExists(logFolder.substr(0, 2)))
    return;
  for (const std::string& folder : creatableFolders(logFolder, lead)) {
    if (platform::pathKind(folder) == platform::PathKind::Folder) continue;
    if (!platform::createFolder(folder)) return;
  }
}

}  // namespace

RelayRun::RelayRun(RunWorld world) : world_(std::move(world)), paths_(world_.system.pathStyle()) {}

Outcome RelayRun::perform() {
  Trace& trace = world_.trace;
  try {
    trace.add(startLine(world_));
    Outcome outcome = *walkRun(
        {world_.settings, world_.startFailure, world_.workingFolder, world_.userId, paths_,
         world_.clock, [this](const std::string& port) { return world_.system.servicePort(port); },
         world_.timings},
        *this);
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
void RelayRun::settingsRead(const std::optional<RunFailure>& refusal) {
  if (refusal) {
    world_.trace.open("", world_.traceFacts.temporaryFolder.path + paths_.separator +
                              traceFileName(makeDateStamp(world_.clock.now())));
    throw *refusal;
  }
  // The clock is read twice on purpose (docs/design.md): the stamp shows this reading, and the
  // log file is the day of the plan's.
  context_.startStamp = formatStartStamp(world_.clock.now(), world_.stampSettings);
}

// The log folder, and the trace's file beside the log.
void RelayRun::logFolder(const RunPlan& plan) {
  plan_ = plan;
  context_.baseFolder = plan_.baseFolder;
  context_.dateStamp = plan_.dateStamp;
  context_.logFolder = plan_.log.logFolder;
  context_.logFile = plan_.log.logFile;
  makeLogFolder(context_.logFolder, paths_.leadBytes);
  std::string traceName = traceFileName(context_.dateStamp);
  world_.trace.open(context_.logFolder + paths_.separator + traceName,
                    world_.traceFacts.temporaryFolder.path + paths_.separator + traceName);
}

// A misspelt TLS option must never let the command go out in clear text: the run stops here,
// before any file or connection.
void RelayRun::tlsOptionsRead(const std::optional<RunFailure>& refusal) {
  if (!refusal) return;
  world_.trace.add(tlsConfigLine(*world_.settings.environment.tls.error));
  throw *refusal;
}

void RelayRun::filesLocated(const RunPlan& plan) {
  world_.trace.add(layoutLine(plan.baseFolder, plan.layout));
  if (plan.user) world_.trace.add(userLine(*plan.user));
  if (!plan.files) return;
  world_.trace.add(filesLine(*plan.files));
  context_.commandFile = plan.files->commandFile;
  context_.responseFile = plan.files->responseFile;
  if (plan.privateFiles) {
    accountSid_ = world_.system.accountSid();
    // Without the account no file could be judged: the run must not go on as if it could.
    if (accountSid_.empty())
      throw RunFailure(FailureKind::FileOwner, "", 0, "The running account cannot be read");
    privateFile_ = privateFileOf(accountSid_);
  }
}

std::optional<AccessJudgement> RelayRun::fileAccess(const std::string& file) {
  if (!world_.trace.on()) return std::nullopt;
  std::optional<std::string> sddl = world_.system.accessListOf(file);
  std::optional<AccessList> list = sddl ? readSddl(*sddl) : std::nullopt;
  if (!list) return std::nullopt;
  if (accountSid_.empty()) accountSid_ = world_.system.accountSid();
  return judgeAccess(*list, accountSid_, AccessRole::UserFile, false);
}

CommandRead RelayRun::commandRead(const FileLocations& files) {
  CommandRead read = readCommandRecord(files.commandFile, privateFile());
  world_.trace.add(commandFileLine(read, read.state == CommandFileState::Missing
                                             ? std::nullopt
                                             : fileAccess(files.commandFile)));
  if (read.state == CommandFileState::LineShort) throw lineShortFailure(read, files.commandFile);
  if (read.state == CommandFileState::Found) {
    context_.host = read.record.host;
    context_.port = read.record.port;
    context_.command = read.record.command;
  }
  return read;
}

void RelayRun::serverRefused(const ServerPlan& server, const RunFailure& refusal) {
  serverPlan_ = server;
  throw refusal;
}

platform::ClientCertificateFound RelayRun::clientCertificateFound(const ServerPlan& server) {
  serverPlan_ = server;
  const platform::ClientCertificateChoice& choice = *server.options.clientCertificate;
  platform::ClientCertificateFound found = world_.system.tls().findClientCertificate(choice);
  world_.trace.add(clientCertificateLine(choice, found));
  return found;
}

bool RelayRun::greeted(const ServerPlan& server) {
  serverPlan_ = server;
  ExchangeTls tls{server.options.tls, nullptr, server.options.clientCertificate};
  if (tls.settings.mode != TlsMode::Off) tls.client = &world_.system.tls();
  steps_ = std::make_unique<TracedSteps>(world_.trace, server.options);
  exchange_ =
      std::make_unique<ServerExchange>(world_.system.network(), world_.clock, server.timings,
                                       ExchangeLimits{}, std::move(tls), steps_.get());
  Greeting greeting = exchange_->openSession(context_.host, context_.port);
  context_.reply = std::move(greeting.text);
  return greeting.accepted;
}

void RelayRun::responseReset() {
  ResponseStep reset =
      resetResponseFile(context_.responseFile, world_.clock, world_.busyWait, privateFile());
  world_.trace.add(responseResetLine(reset, fileAccess(context_.responseFile)));
}

bool RelayRun::answered(const std::string& command) {
  context_.reply = Message();  // the greeting's memory goes before the answer comes in
  Answer answer = exchange_->sendAndAwait(command);
  context_.reply = std::move(answer.text);
  return !context_.reply.empty();
}

void RelayRun::responseWritten() {
  ResponseStep written = writeResponseFile(context_.responseFile, context_.reply.pieces(),
                                           world_.clock, world_.busyWait, privateFile());
  world_.trace.add(responseWriteLine(context_.reply.size(), written));
  // Only the answered path closes the connection; the others leave it open until the process
  // ends (docs/design.md).
  exchange_->closeSession();
  exchange_.reset();
}

void RelayRun::ended(Outcome outcome) {
  if (outcome != Outcome::AnswerWritten)
    context_.logLine = writeOutcomeLine(context_.logFile, context_.startStamp,
                                        outcomeMessage(outcome), world_.clock, world_.busyWait);
  // After the log line: a run that dies on the way still leaves that.
  tellEventLog(outcomeEvent(outcome, eventFacts()));
}

}  // namespace plomir
