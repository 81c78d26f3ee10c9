// The relay's exit statuses, in one place: the run, the trace, the crash handlers and the
// documents' tables follow this list.
#pragma once

namespace plomir {

// Every foreseen end: an answer written, or an outcome logged.
inline constexpr int OutcomeStatus = 0;
// Any failure no step turns into an outcome, and a crash that reaches the process's filter.
inline constexpr int UnhandledFailureStatus = 217;

}  // namespace plomir
