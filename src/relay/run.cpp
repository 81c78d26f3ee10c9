#include "src/relay/run.h"

#include "src/command/command_file.h"
#include "src/output/response_file.h"
#include "src/relay/run_trace.h"

namespace plomir {
namespace {

Outcome outcomeOf(CommandFileState state) {
  switch (state) {
    case CommandFileState::Missing:
      return Outcome::CommandFileMissing;
    case CommandFileState::Empty:
      return Outcome::CommandFileEmpty;
    case CommandFileState::DataMissing:
    case CommandFileState::Found:
      break;
  }
  return Outcome::CommandDataMissing;
}

}  // namespace

RelayRun::RelayRun(RunWorld world) : world_(std::move(world)) {}

Outcome RelayRun::perform() {
  Trace& trace = world_.trace;
  try {
    Outcome outcome = performSteps();
    trace.add(outcomeLine(outcome));
    return outcome;
  } catch (const RunFailure& failure) {
    trace.add(failureLine(failure.kind(), failure.path(), failure.systemCode(), failure.what()));
    throw;
  } catch (const std::exception& failure) {
    trace.add(failureLine(FailureKind::Other, "", 0, failure.what()));
    throw;
  }
}

Outcome RelayRun::performSteps() {
  std::optional<Outcome> userMissing = settleLocations();
  Outcome outcome = userMissing ? *userMissing : relayCommand();
  if (outcome != Outcome::AnswerWritten)
    writeOutcomeLine(context_.logFile, context_.startStamp, outcomeMessage(outcome),
                     context_.logLine, world_.clock, world_.logWait);
  return outcome;
}

void RelayRun::traceStart() {
  TraceLine start("start");
  start.word("version", world_.version)
      .word("early-answer", world_.timings.earlyAnswer ? "on" : "off")
      .text("working-folder", world_.workingFolder);
  if (!world_.workingFolderAsGiven.empty())
    start.text("working-folder-as-given", world_.workingFolderAsGiven);
  world_.trace.add(start);
}

std::optional<Outcome> RelayRun::settleLocations() {
  traceStart();
  context_.baseFolder = deriveBaseFolder(world_.workingFolder, world_.paths.leadBytes);
  // The clock is read twice on purpose: the stamp shows the first reading, and the log file
  // is the day of the second.
  context_.startStamp = formatStartStamp(world_.clock.now(), world_.stampSettings);
  context_.dateStamp = makeDateStamp(world_.clock.now());
  LogLocation log =
      composeLogLocation(context_.baseFolder, context_.dateStamp, world_.paths.separator);
  context_.logFolder = std::move(log.logFolder);
  context_.logFile = std::move(log.logFile);
  createLogFolder(context_.logFolder, world_.paths.leadBytes);
  std::string traceName = traceFileName(context_.dateStamp);
  world_.trace.open(context_.logFolder + world_.paths.separator + traceName,
                    world_.temporaryFolder + world_.paths.separator + traceName);
  Layout layout = chooseLayout(context_.baseFolder);
  world_.trace.add(TraceLine("layout")
                       .text("base-folder", context_.baseFolder)
                       .word("layout", layout == Layout::PerUserLayout ? "per-user" : "shared"));
  std::string userId;
  if (std::optional<Outcome> missing = settleUser(layout, userId)) return missing;
  FileLocations files = locateFiles(layout, userId, world_.paths);
  context_.commandFile = std::move(files.commandFile);
  context_.responseFile = std::move(files.responseFile);
  world_.trace.add(TraceLine("files")
                       .text("command-file", context_.commandFile)
                       .text("response-file", context_.responseFile));
  return std::nullopt;
}

std::optional<Outcome> RelayRun::settleUser(Layout layout, std::string& userId) {
  if (layout != Layout::PerUserLayout) return std::nullopt;
  userId =
      world_.userIdUnrepresentable ? "" : readUserId(world_.userIdArgument, world_.paths.leadBytes);
  if (!userId.empty()) {
    world_.trace.add(TraceLine("user").text("id", userId));
    return std::nullopt;
  }
  std::string_view why = world_.userIdUnrepresentable    ? "holds a character the code page lacks"
                         : world_.userIdArgument.empty() ? "empty"
                                                         : "holds \\ / or :";
  world_.trace.add(TraceLine("user").word("missing", why));
  return Outcome::UserMissing;
}

Outcome RelayRun::relayCommand() {
  Trace& trace = world_.trace;
  CommandRead read = readCommandRecord(context_.commandFile);
  trace.add(commandFileLine(read));
  if (read.state != CommandFileState::Found) return outcomeOf(read.state);
  context_.host = std::move(read.record.host);
  context_.port = std::move(read.record.port);
  context_.command = std::move(read.record.command);

  exchange_ = std::make_unique<ServerExchange>(world_.network, world_.clock, world_.timings);
  Greeting greeting = exchange_->openSession(context_.host, context_.port);
  trace.add(lookupLine(greeting.connect));
  trace.add(connectLine(greeting));
  if (greeting.connect.result == platform::ConnectResult::Connected)
    trace.add(greetingLine(greeting));
  context_.reply = std::move(greeting.text);
  if (!greeting.accepted) return Outcome::NoConnection;

  resetResponseFile(context_.responseFile);
  trace.add(TraceLine("response-reset").number("size", 0));
  context_.reply = Message();  // the greeting's memory goes before the answer comes in
  Answer answer = exchange_->sendAndAwait(context_.command);
  trace.add(sentLine(answer));
  trace.add(receivedLine(answer.read));
  context_.reply = std::move(answer.text);
  if (context_.reply.empty()) return Outcome::NoAnswer;

  writeResponseFile(context_.responseFile, context_.reply.pieces());
  trace.add(TraceLine("response-write")
                .number("size", static_cast<std::int64_t>(context_.reply.size() + 2)));
  exchange_->closeSession();
  exchange_.reset();
  return Outcome::AnswerWritten;
}

}  // namespace plomir
