#include "relay/run.h"

#include <variant>

#include "command/command_file.h"
#include "output/response_file.h"

namespace plomir {

RelayRun::RelayRun(RunWorld world) : world_(std::move(world)) {}

Outcome RelayRun::perform() {
  std::optional<Outcome> userMissing = settleLocations();
  Outcome outcome = userMissing ? *userMissing : relayCommand();
  if (outcome != Outcome::AnswerWritten)
    writeOutcomeLine(context_.logFile, context_.startStamp, outcomeMessage(outcome),
                     context_.logLine, world_.logWait);
  return outcome;
}

std::optional<Outcome> RelayRun::settleLocations() {
  context_.baseFolder = deriveBaseFolder(world_.workingFolder);
  context_.startStamp = formatStartStamp(world_.clock.now(), world_.stampSettings);
  context_.dateStamp = makeDateStamp(world_.clock.now());
  LogLocation log =
      prepareLogLocation(context_.baseFolder, context_.dateStamp, world_.paths.separator);
  context_.logFolder = std::move(log.logFolder);
  context_.logFile = std::move(log.logFile);
  Layout layout = chooseLayout(context_.baseFolder);
  std::string userId;
  if (layout == Layout::PerUserLayout) {
    userId = readUserId(world_.firstArgument);
    if (userId.empty()) return Outcome::UserMissing;
  }
  FileLocations files = locateFiles(layout, userId, world_.paths);
  context_.commandFile = std::move(files.commandFile);
  context_.responseFile = std::move(files.responseFile);
  return std::nullopt;
}

Outcome RelayRun::relayCommand() {
  auto read = readCommandRecord(context_.commandFile);
  if (auto* outcome = std::get_if<Outcome>(&read)) return *outcome;
  auto& record = std::get<CommandRecord>(read);
  context_.host = std::move(record.host);
  context_.port = std::move(record.port);
  context_.command = std::move(record.command);

  exchange_ = std::make_unique<ServerExchange>(world_.network, world_.timings);
  Greeting greeting = exchange_->openSession(context_.host, context_.port);
  context_.reply = std::move(greeting.text);
  if (!greeting.accepted) return Outcome::NoConnection;

  resetResponseFile(context_.responseFile);
  context_.reply = exchange_->sendAndAwait(context_.command);
  if (context_.reply.empty()) return Outcome::NoAnswer;

  writeResponseFile(context_.responseFile, context_.reply);
  exchange_->closeSession();
  exchange_.reset();
  return Outcome::AnswerWritten;
}

}  // namespace plomir
