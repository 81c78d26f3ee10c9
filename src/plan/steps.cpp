/*
 * Carries one run from its settings to its outcome, calling the actions in a fixed order and
 * letting each answer decide the next step. Refusals are handed to the actions as values; an
 * action that throws stops the walk there. When the actions return instead, planning and the
 * command file are still worked through, and only the server part is left out.
 */
#include "src/plan/steps.h"

namespace plomir {

std::optional<Outcome> walkRun(const RunInput& input, RunActions& actions) {
  const Settings& settings = input.settings;
  std::optional<RunFailure> refusal = input.startFailure;
  if (!refusal) refusal = settingsRefusal(settings);
  actions.settingsRead(refusal);
  RunPlan plan = planRun({input.workingFolder, input.userId, input.paths, input.clock.now(),
                          settings.run[options::PrivateFiles].on});
  actions.logFolder(plan);
  std::optional<RunFailure> tlsRefusal = tlsOptionRefusal(settings);
  actions.tlsOptionsRead(tlsRefusal);
  actions.filesLocated(plan);

  Outcome outcome = Outcome::UserMissing;
  std::optional<CommandRecord> server = input.server;
  if (plan.files) {
    CommandRead read = actions.commandRead(*plan.files);
    // A file that is not Found settles only the outcome so far; a server given in the input is
    // still tried below and then replaces it.
    if (read.state != CommandFileState::Found)
      outcome = outcomeOf(read.state);
    else if (!input.serverGiven)
      server = read.record;
  }
  if (refusal || tlsRefusal) return std::nullopt;
  if (server) {
    ServerPlan serverPlan =
        planServer(settings, server->host, server->port, input.servicePort, input.timings);
    std::optional<RunFailure> refused = serverRefusal(serverPlan);
    const std::optional<platform::ClientCertificateChoice>& certificate =
        serverPlan.options.clientCertificate;
    // The certificate is looked up only when the options have passed their own check, so the first
    // refusal is the one reported.
    if (!refused && certificate)
      refused = clientCertificateRefusal(*certificate, actions.clientCertificateFound(serverPlan));
    if (refused) {
      actions.serverRefused(serverPlan, *refused);
      return std::nullopt;
    }
    // Each outcome is set before the step whose failure it names, so a step that returns false
    // leaves the right one standing.
    outcome = Outcome::NoConnection;
    if (actions.greeted(serverPlan)) {
      outcome = Outcome::NoAnswer;
      // Comes after the greeting, so a run that gets no connection does not reach the step that
      // empties the earlier answer.
      actions.responseReset();
      if (actions.answered(server->command)) {
        actions.responseWritten();
        outcome = Outcome::AnswerWritten;
      }
    }
  }
  actions.ended(outcome);
  return outcome;
}

}  // namespace plomir
