// The entries a run leaves in the Windows Application event log (the event-log option), one at
// most: a warning for each outcome that logs a line, an error for a failure the run catches. A
// run that answered leaves none. Their English texts are the exe's message table
// (src/platform/event_messages.mc), whose ids and levels a test compares with these, and with
// the administrators' guide's table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/failure.h"
#include "src/output/outcome.h"

namespace plomir {

enum class EventLevel { Warning, Error };

constexpr std::string_view wordOf(EventLevel level) {
  return level == EventLevel::Error ? "error" : "warning";
}

// The categories, messages 1 and 2 of the message table.
inline constexpr unsigned OutcomeCategory = 1;
inline constexpr unsigned FailureCategory = 2;

inline constexpr unsigned FailureEventId = 2001;

// 1001 to 1006 in the log messages' order; none for an answer.
constexpr std::optional<unsigned> eventIdOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::UserMissing:
      return 1001;
    case Outcome::CommandFileMissing:
      return 1002;
    case Outcome::CommandFileEmpty:
      return 1003;
    case Outcome::CommandDataMissing:
      return 1004;
    case Outcome::NoConnection:
      return 1005;
    case Outcome::NoAnswer:
      return 1006;
    case Outcome::AnswerWritten:
      break;
  }
  return std::nullopt;
}

// What an entry may tell of the run: what the log line and the trace show already. Never the
// command, the answer or a pin. Empty: not known yet when the run ended.
struct EventFacts {
  std::string host;
  std::string port;
  std::string userId;  // the per-user layout's
  std::string logFile;
  std::string traceFile;
};

struct EventEntry {
  unsigned id = 0;
  EventLevel level = EventLevel::Warning;
  unsigned category = OutcomeCategory;
  // %1 the log message or the failure word, %2 the host, %3 the port, %4 the user id, %5 the
  // day's log, %6 the trace; a failure adds %7 its path, %8 the system's code, %9 its text.
  // "-" stands for what is unknown or absent.
  std::vector<std::string> strings;
};

std::optional<EventEntry> outcomeEvent(Outcome outcome, const EventFacts& facts);
EventEntry failureEvent(const RunFailure& failure, const EventFacts& facts);

}  // namespace plomir
