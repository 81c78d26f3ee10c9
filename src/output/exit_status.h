// The relay's exit statuses, in one place: the run, the trace, the crash handlers and the
// documents' tables follow this list.
#pragma once

#include "src/output/outcome.h"

namespace plomir {

// Every foreseen end: an answer written, or an outcome logged.
inline constexpr int OutcomeStatus = 0;
// Any failure no step turns into an outcome, and a crash that reaches the process's filter.
inline constexpr int UnhandledFailureStatus = 217;

// The exit status after an outcome: 0 for all of them, or with the outcome-status option one
// for each (numbers no shell, timeout, service manager or Windows gives for its own reasons).
constexpr int outcomeExitStatus(Outcome outcome, bool outcomeStatuses) {
  if (!outcomeStatuses) return OutcomeStatus;
  switch (outcome) {
    case Outcome::AnswerWritten:
      return 0;
    case Outcome::UserMissing:
      return 10;
    case Outcome::CommandFileMissing:
      return 11;
    case Outcome::CommandFileEmpty:
      return 12;
    case Outcome::CommandDataMissing:
      return 13;
    case Outcome::NoConnection:
      return 14;
    case Outcome::NoAnswer:
      return 15;
  }
  return UnhandledFailureStatus;
}

}  // namespace plomir
