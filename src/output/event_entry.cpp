/*
 * Turns the end of a run into an event entry: outcomeEvent for an outcome that has an id,
 * failureEvent for a caught failure. Both take their first six strings from stringsOf, so its
 * order fixes what %1 to %6 stand for.
 */
#include "src/output/event_entry.h"

namespace plomir {
namespace {

std::string shown(std::string_view text) {
  return text.empty() ? "-" : std::string(text);
}

std::vector<std::string> stringsOf(std::string_view first, const EventFacts& facts) {
  return {shown(first),        shown(facts.host),    shown(facts.port),
          shown(facts.userId), shown(facts.logFile), shown(facts.traceFile)};
}

}  // namespace

std::optional<EventEntry> outcomeEvent(Outcome outcome, const EventFacts& facts) {
  std::optional<unsigned> id = eventIdOf(outcome);
  // Leaving here keeps the empty message of AnswerWritten from substr(3), which would throw
  // std::out_of_range.
  if (!id) return std::nullopt;
  // The message without its leading " - ", as the entry's sentence quotes it.
  std::string_view message = outcomeMessage(outcome).substr(3);
  return EventEntry{*id, EventLevel::Warning, OutcomeCategory, stringsOf(message, facts)};
}

EventEntry failureEvent(const RunFailure& failure, const EventFacts& facts) {
  EventEntry entry{FailureEventId, EventLevel::Error, FailureCategory,
                   stringsOf(wordOf(failure.kind()), facts)};
  entry.strings.push_back(shown(failure.path()));
  entry.strings.push_back(std::to_string(failure.systemCode()));
  entry.strings.push_back(shown(failure.what()));
  return entry;
}

}  // namespace plomir
