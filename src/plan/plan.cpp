/*
 * Turns a run's inputs into plain values for its callers: the folders, layout and files, the
 * server with its options and timings, and the outcome or failure to report. planRun derives the
 * base folder first, since the log and the layout both depend on it. The refusal functions give
 * nullopt when they have no objection, so a filled result is a failure ready to be reported.
 */
#include "src/plan/plan.h"

#include "src/exchange/address_text.h"

namespace plomir {
namespace {

// The order of the checks tells the causes of an empty id apart. Once the argument is known to
// hold bytes, an empty result from readUserId can only mean a path character: "a/b" gives
// PathCharacters, "17" gives None.
UserIdReading readUserIdArgument(const platform::Argument& argument,
                                 const platform::LeadBytes& lead) {
  if (argument.unrepresentable) return {"", UserIdProblem::Unrepresentable};
  if (argument.bytes.empty()) return {"", UserIdProblem::Empty};
  std::string id = readUserId(argument.bytes, lead);
  return {id, id.empty() ? UserIdProblem::PathCharacters : UserIdProblem::None};
}

}  // namespace

RunPlan planRun(const PlanInput& input) {
  const PathStyle& paths = input.paths;
  RunPlan plan;
  plan.baseFolder = deriveBaseFolder(input.workingFolder, paths.leadBytes);
  plan.dateStamp = makeDateStamp(input.day);
  plan.log = composeLogLocation(plan.baseFolder, plan.dateStamp, paths.separator);
  plan.layout = chooseLayout(plan.baseFolder, paths.leadBytes);
  std::string userId;
  if (plan.layout == Layout::PerUserLayout) {
    plan.privateFiles = input.privateFilesAsked;
    plan.user = readUserIdArgument(input.userId, paths.leadBytes);
    // Without an id the file name would be composed as "plomir_.txt", so the plan ends here with
    // `files` not assigned. The log location is already set, and `user` holds the reason.
    if (plan.user->id.empty()) return plan;
    userId = plan.user->id;
  }
  plan.files = locateFiles(plan.layout, userId, paths);
  return plan;
}

ServerPlan planServer(const Settings& settings, const std::string& host, const std::string& port,
                      const ServicePort& servicePort, ExchangeTimings base) {
  std::optional<int> portNumber = servicePort(port);
  // The values are matched to the members by position, so their order must follow ServerPlan's
  // declaration. A port that servicePort cannot resolve stays empty and is passed on as such.
  ServerPlan plan{host,
                  port,
                  portNumber,
                  addressFamiliesFor(host),
                  chooseServerOptions(settings.environment, settings.sections, host, portNumber,
                                      settings.policy),
                  base};
  plan.timings.earlyAnswer = settings.run[options::EarlyAnswer].on;
  // Read from the options just chosen, so it must follow them; it replaces the base timing and
  // turns seconds into milliseconds, 15 becoming 15000.
  plan.timings.connectTimeoutMs = plan.options.connectTimeoutS * 1000;
  return plan;
}

// There is no default label, so a compiler that warns about unhandled states can point at a newly
// added one.
Outcome outcomeOf(CommandFileState state) {
  switch (state) {
    case CommandFileState::Missing:
      return Outcome::CommandFileMissing;
    case CommandFileState::Empty:
      return Outcome::CommandFileEmpty;
    case CommandFileState::Found:      // never asked: a found record goes on to the server
    case CommandFileState::LineShort:  // never asked: a failure, not an outcome
    case CommandFileState::DataMissing:
      break;
  }
  return Outcome::CommandDataMissing;
}

std::optional<RunFailure> settingsRefusal(const Settings& settings) {
  if (!settings.error) return std::nullopt;
  const SettingsError& error = *settings.error;
  std::string what = error.what;
  if (error.line > 0) what = "line " + std::to_string(error.line) + ": " + what;
  return RunFailure(FailureKind::Settings, error.place, error.code, what);
}

std::optional<RunFailure> tlsOptionRefusal(const Settings& settings) {
  const std::optional<TlsSettingsError>& malformed = settings.environment.tls.error;
  if (!malformed) return std::nullopt;
  std::string what = malformed->variable + " is not well formed";
  // Entries count from 1 in the message; 0 leaves the position out.
  if (malformed->entry > 0) what += " at entry " + std::to_string(malformed->entry);
  return RunFailure(FailureKind::TlsConfig, "", 0, what);
}

std::optional<RunFailure> serverRefusal(const ServerPlan& server) {
  // A certificate is presented during the TLS handshake, so one set for a server with TLS off
  // could not be used. The message names where the setting came from.
  if (!server.options.clientCertificate || server.options.tls.mode != TlsMode::Off)
    return std::nullopt;
  return RunFailure(FailureKind::TlsConfig, "", 0,
                    "client-certificate is set (" +
                        sourceText(server.options.clientCertificateSource) + ") for " +
                        server.host + " port " + server.port + ", whose TLS is off");
}

std::optional<RunFailure> clientCertificateRefusal(const platform::ClientCertificateChoice& choice,
                                                   const platform::ClientCertificateFound& found) {
  // Any problem but None becomes a failure that carries the place and system code of the search.
  if (found.problem == platform::CertificateProblem::None) return std::nullopt;
  return RunFailure(FailureKind::ClientCertificate, found.place, found.systemCode,
                    "The client certificate " + platform::thumbprintText(choice.thumbprint) + " (" +
                        std::string(wordOf(choice.store)) +
                        " store): " + std::string(wordOf(found.problem)));
}

}  // namespace plomir
