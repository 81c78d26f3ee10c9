/*
 * Checks the built entries against the message table and the administrators' guide, both read from
 * the source tree. messageTable reduces the .mc text to a map from id to severity word, and each
 * test looks its ids up there, so that a change on one side alone fails. The entries are built
 * from the shared Facts.
 */
#include "src/output/event_entry.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tests/support/temp_folder.h"

namespace plomir {
namespace {

// The message table's entries as its .mc file states them: id and severity word.
std::map<unsigned, std::string> messageTable() {
  std::istringstream mc(testing::readBytes(PLOMIR_SOURCE_DIR "/src/platform/event_messages.mc"));
  std::map<unsigned, std::string> entries;
  unsigned id = 0;
  for (std::string line; std::getline(mc, line);) {
    // The id is kept until a Severity line stores it, so an entry must state its MessageId first.
    // stoul throws when no number follows the equals sign.
    if (line.starts_with("MessageId=")) id = static_cast<unsigned>(std::stoul(line.substr(10)));
    if (line.starts_with("Severity=")) entries[id] = line.substr(9);
  }
  return entries;
}

// The trace file is empty so that the sixth string has to come out as "-".
const EventFacts Facts{"cmd1.example.com", "3434", "17", "C:\\Apps\\Log\\Plomir\\Plomir_141224.log",
                       ""};

TEST(EventEntries, EachOutcomeThatLogsIsAWarningOfItsOwnAndAnAnswerIsNone) {
  std::map<unsigned, std::string> table = messageTable();
  for (Outcome outcome :
       {Outcome::UserMissing, Outcome::CommandFileMissing, Outcome::CommandFileEmpty,
        Outcome::CommandDataMissing, Outcome::NoConnection, Outcome::NoAnswer}) {
    std::optional<EventEntry> entry = outcomeEvent(outcome, Facts);
    ASSERT_TRUE(entry);
    // An id the table lacks gives an empty word here, which fails the comparison.
    EXPECT_EQ(table[entry->id], "Warning") << entry->id;
    EXPECT_EQ(entry->level, EventLevel::Warning);
    EXPECT_EQ(entry->category, OutcomeCategory);
    EXPECT_EQ(entry->strings,
              (std::vector<std::string>{std::string(outcomeMessage(outcome).substr(3)),
                                        "cmd1.example.com", "3434", "17", Facts.logFile, "-"}));
  }
  EXPECT_FALSE(outcomeEvent(Outcome::AnswerWritten, Facts));
  EXPECT_EQ(outcomeEvent(Outcome::NoConnection, Facts)->id, 1005u);
}

TEST(EventEntries, ACaughtFailureIsAnErrorWithItsWord) {
  EventEntry entry =
      failureEvent(RunFailure(FailureKind::ResponseWrite, "C:\\x\\retorno_plomir.txt", 112,
                              "There is not enough space on the disk."),
                   Facts);
  EXPECT_EQ(messageTable()[entry.id], "Error");
  EXPECT_EQ(entry.level, EventLevel::Error);
  EXPECT_EQ(entry.category, FailureCategory);
  // Six strings shared with the outcomes and three of the failure's own, at indexes 6 to 8. The
  // check stops the test before those are read from a shorter list.
  ASSERT_EQ(entry.strings.size(), 9u);
  EXPECT_EQ(entry.strings[0], "response-write");
  EXPECT_EQ(entry.strings[6], "C:\\x\\retorno_plomir.txt");
  EXPECT_EQ(entry.strings[7], "112");
  EXPECT_EQ(entry.strings[8], "There is not enough space on the disk.");
}

// Every id the relay writes has its text, and the categories theirs; the administrators' guide
// lists each with its level.
TEST(EventEntries, TheMessageTableAndTheGuideHoldEveryId) {
  std::map<unsigned, std::string> table = messageTable();
  EXPECT_EQ(table[OutcomeCategory], "Success");
  EXPECT_EQ(table[FailureCategory], "Success");
  std::string guide = testing::readBytes(PLOMIR_SOURCE_DIR "/docs/administrators.md");
  for (const auto& [id, severity] : table) {
    // The categories, 1 and 2, sit in the same table but are not looked for in the guide. An id
    // such as 1005 with severity Warning must appear there as "| 1005 | warning |".
    if (id < 1000) continue;
    std::string level = severity == "Error" ? "error" : "warning";
    EXPECT_NE(guide.find("| " + std::to_string(id) + " | " + level + " |"), std::string::npos)
        << id;
  }
}

}  // namespace
}  // namespace plomir
