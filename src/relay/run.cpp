#include "src/relay/run.h"

#include "src/command/command_file.h"
#include "src/output/response_file.h"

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
  std::optional<Outcome> userMissing = settleLocations();
  Outcome outcome = userMissing ? *userMissing : relayCommand();
  if (outcome != Outcome::AnswerWritten)
    writeOutcomeLine(context_.logFile, context_.startStamp, outcomeMessage(outcome),
                     context_.logLine, world_.clock, world_.logWait);
  return outcome;
}

std::optional<Outcome> RelayRun::settleLocations() {
  context_.baseFolder = deriveBaseFolder(world_.workingFolder);
  // The clock is read twice on purpose: the stamp shows the first reading, and the log file
  // is the day of the second.
  context_.startStamp = formatStartStamp(world_.clock.now(), world_.stampSettings);
  context_.dateStamp = makeDateStamp(world_.clock.now());
  LogLocation log =
      composeLogLocation(context_.baseFolder, context_.dateStamp, world_.paths.separator);
  context_.logFolder = std::move(log.logFolder);
  context_.logFile = std::move(log.logFile);
  createLogFolder(context_.logFolder);
  Layout layout = chooseLayout(context_.baseFolder);
  std::string userId;
  if (layout == Layout::PerUserLayout) {
    userId = readUserId(world_.userIdArgument);
    if (userId.empty()) return Outcome::UserMissing;
  }
  FileLocations files = locateFiles(layout, userId, world_.paths);
  context_.commandFile = std::move(files.commandFile);
  context_.responseFile = std::move(files.responseFile);
  return std::nullopt;
}

Outcome RelayRun::relayCommand() {
  CommandRead read = readCommandRecord(context_.commandFile);
  if (read.state != CommandFileState::Found) return outcomeOf(read.state);
  context_.host = std::move(read.record.host);
  context_.port = std::move(read.record.port);
  context_.command = std::move(read.record.command);

  exchange_ = std::make_unique<ServerExchange>(world_.network, world_.clock, world_.timings);
  Greeting greeting = exchange_->openSession(context_.host, context_.port);
  context_.reply = std::move(greeting.text);
  if (!greeting.accepted) return Outcome::NoConnection;

  resetResponseFile(context_.responseFile);
  context_.reply = Message();  // the greeting's memory goes before the answer comes in
  Answer answer = exchange_->sendAndAwait(context_.command);
  context_.reply = std::move(answer.text);
  if (context_.reply.empty()) return Outcome::NoAnswer;

  writeResponseFile(context_.responseFile, context_.reply.pieces());
  exchange_->closeSession();
  exchange_.reset();
  return Outcome::AnswerWritten;
}

}  // namespace plomir
