/*
 * Tests the command file parser on contents in memory, then the reader on real files in a
 * temporary folder. The parsing table turns both the expected row and the actual result into text
 * through the same helpers, so records, states and failure messages are compared as plain strings.
 * Smaller tests pin down the line splitter, the field splitter and the byte order mark on their
 * own. The file tests share a fixture that gives them a path at which nothing exists until a test
 * creates it.
 */
#include "src/command/command_file.h"

#include <gtest/gtest.h>

#include "src/base/failure.h"
#include "tests/support/run_failure.h"
#include "tests/support/temp_folder.h"
#include "tests/support/unopenable.h"

namespace plomir {
namespace {

using namespace std::string_literals;

// What a content gives: a record, another state, or a failure with its message.
struct Case {
  std::string name;
  std::string content;
  CommandRecord record{};
  CommandFileState state = CommandFileState::Found;
  // When set, it overrides the state and the record, so failing rows can leave both as {}.
  std::string failure{};
};

// The record many rows expect, and the one the file test below reads back.
const CommandRecord Status{"127.0.0.1", "3434", "STATUS"};

std::string describe(CommandFileState state, const CommandRecord& r) {
  switch (state) {
    case CommandFileState::Found:
      return "host[" + r.host + "] port[" + r.port + "] command[" + r.command + "]";
    case CommandFileState::Missing:
      return "missing";
    case CommandFileState::Empty:
      return "empty";
    case CommandFileState::DataMissing:
      return "data missing";
    case CommandFileState::LineShort:
      return "line short";
  }
  return "";
}

std::string describe(const CommandRead& read) {
  return describe(read.state, read.record);
}

std::string describe(const Case& c) {
  // Has to be tested first: a failing row passes {} as its state, which is the enum's first value,
  // Found, and would otherwise be described as a record with empty texts.
  if (!c.failure.empty()) return "failure: " + c.failure;
  return describe(c.state, c.record);
}

// Gives the outcome in the form describe() gives a row. A short line becomes the text of its
// failure, so the field count in the message is checked too; the source is left empty because
// what() is compared without it.
std::string attempt(std::string_view content) {
  CommandRead read = parseCommandRecord(content);
  if (read.state != CommandFileState::LineShort) return describe(read);
  return "failure: "s + lineShortFailure(read, "").what();
}

TEST(ParseCommandRecord, SplitsLinesAndFieldsAsTheFileFormatSays) {
  const std::string shortLine = "List index (3) out of bounds";
  // Serves lines with no field as well as lines with one, since a count of 0 is raised to 1 in the
  // message.
  const std::string emptyLine = "List index (1) out of bounds";
  for (const Case& c : std::vector<Case>{
           {"plain line", "x|127.0.0.1|3434|STATUS", Status},
           {"fifth field ignored", "x|127.0.0.1|3434|STATUS|extra", Status},
           {"empty first field", "|127.0.0.1|3434|STATUS", Status},
           {"host with spaces", "x| 127.0.0.1 |3434|STATUS", {" 127.0.0.1 ", "3434", "STATUS"}},
           {"empty command", "x|127.0.0.1|3434|", {}, CommandFileState::DataMissing},
           {"three fields", "x|127.0.0.1|3434", {}, {}, shortLine},
           {"quoted separator", "x|127.0.0.1|3434|\"A|B\"", {"127.0.0.1", "3434", "A|B"}},
           {"doubled quote", "x|127.0.0.1|3434|\"A\"\"B\"", {"127.0.0.1", "3434", "A\"B"}},
           {"bytes after closing quote",
            "x|127.0.0.1|\"3434\"9|STATUS",
            {"127.0.0.1", "3434", "9"}},
           {"unclosed quote", "x|127.0.0.1|3434|\"STATUS", Status},
           {"unclosed quote keeps separators", "x|h|1|\"a|b", {"h", "1", "a|b"}},
           {"last line wins",
            "x|127.0.0.1|3434|STATUS\r\nx|127.0.0.2|3435|RESET",
            {"127.0.0.2", "3435", "RESET"}},
           {"two final line ends", "x|127.0.0.1|3434|STATUS\r\n\r\n", {}, {}, emptyLine},
           {"one final CR LF", "x|127.0.0.1|3434|STATUS\r\n", Status},
           {"one final LF", "x|127.0.0.1|3434|STATUS\n", Status},
           {"one final CR", "x|127.0.0.1|3434|STATUS\r", Status},
           {"LF line ends", "a|b|c|d\nx|127.0.0.1|3434|STATUS\n", Status},
           {"CR line ends", "a|b|c|d\rx|127.0.0.1|3434|STATUS\r", Status},
           {"LF CR line ends", "a|b|c|d\n\rx|127.0.0.1|3434|STATUS\n\r", {}, {}, emptyLine},
           {"empty line between good lines",
            "a|b|c|d\r\n\r\nx|127.0.0.1|3434|STATUS",
            {},
            {},
            emptyLine},
           {"short line before a good last line",
            "a|b\nx|127.0.0.1|3434|STATUS",
            {},
            {},
            "List index (2) out of bounds"},
           {"only CR LF", "\r\n", {}, {}, emptyLine},
           {"only CR", "\r", {}, {}, emptyLine},
           {"only LF", "\n", {}, {}, emptyLine},
           {"one field", "x", {}, {}, emptyLine},
           {"empty file", "", {}, CommandFileState::Empty},
           {"byte-order mark before a quoted first field",
            "\xEF\xBB\xBF\"x|y\"|127.0.0.1|3434|STATUS",
            {"y\"", "127.0.0.1", "3434"}},
           {"byte-order mark before a plain first field", "\xEF\xBB\xBFx|127.0.0.1|3434|STATUS",
            Status},
           {"NUL bytes inside a field", "x|127.0.0.1|3434|A\0B"s, {"127.0.0.1", "3434", "A\0B"s}},
           {"command of two quotes", "x|127.0.0.1|3434|\"\"", {}, CommandFileState::DataMissing},
           {"host of spaces", "x|   |3434|STATUS", {"   ", "3434", "STATUS"}},
           {"empty host", "x||3434|STATUS", {}, CommandFileState::DataMissing},
           {"quoted field then trailing separator", "x|h|p|\"c\"|", {"h", "p", "c"}},
           {"quote inside an unquoted field", "x|h|p|a\"b", {"h", "p", "a\"b"}},
           {"tab and spaces kept", "x|h\t|p |c ", {"h\t", "p ", "c "}},
       }) {
    EXPECT_EQ(attempt(c.content), describe(c)) << c.name;
  }
}

TEST(SplitCommandLines, GivesNoLineForNoContentAndNoEmptyLineAfterTheLastEnd) {
  EXPECT_TRUE(splitCommandLines("").empty());
  EXPECT_EQ(splitCommandLines("a\r\nb"), (std::vector<std::string_view>{"a", "b"}));
  // The first CR ends "a", the CR LF after it ends an empty line, and the final LF ends "b"
  // without opening another line.
  EXPECT_EQ(splitCommandLines("a\r\r\nb\n"), (std::vector<std::string_view>{"a", "", "b"}));
  EXPECT_EQ(splitCommandLines("\r\n"), (std::vector<std::string_view>{""}));
}

TEST(SplitCommandFields, GivesNoFieldForAnEmptyLineAndOneForEachSeparator) {
  EXPECT_TRUE(splitCommandFields("").empty());
  EXPECT_EQ(splitCommandFields("|"), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(splitCommandFields("a||b|"), (std::vector<std::string>{"a", "", "b", ""}));
  // A lone quote opens a field that the line's end closes, so it counts as one empty field rather
  // than none.
  EXPECT_EQ(splitCommandFields("\""), (std::vector<std::string>{""}));
}

class ReadCommandRecord : public ::testing::Test {
 protected:
  // Must stay declared before `file`, whose initializer uses it: members are initialized in
  // declaration order.
  testing::TempFolder temp;
  std::string file = temp.at("plomir.txt");
};

TEST_F(ReadCommandRecord, NothingThereIsAMissingFile) {
  EXPECT_EQ(readCommandRecord(file).state, CommandFileState::Missing);
}

TEST_F(ReadCommandRecord, AFolderIsAMissingFile) {
  std::filesystem::create_directory(file);
  // The path exists but is not a file, so the reader returns its default result without trying to
  // open it.
  EXPECT_EQ(readCommandRecord(file).state, CommandFileState::Missing);
}

TEST_F(ReadCommandRecord, AnEntryThatCannotBeOpenedIsTheOpenFailure) {
  // Named so that it lives until the test ends; an unnamed result would be destroyed before the
  // read.
  auto held = testing::makeUnopenable(file);
  std::optional<RunFailure> failure = testing::failureOf([&] { readCommandRecord(file); });
  ASSERT_TRUE(failure) << "no failure";
  // Only the start of the message is compared, so whatever follows the path may vary.
  EXPECT_EQ(std::string(failure->what()).find("Unable to open file \"" + file + "\""), 0u)
      << failure->what();
  EXPECT_EQ(failure->kind(), FailureKind::CommandFileOpen);
  EXPECT_EQ(failure->path(), file);
  EXPECT_NE(failure->systemCode(), 0);
}

TEST_F(ReadCommandRecord, AShortLineNamesTheFileAndItsFieldCount) {
  // The first line is good and the second has two fields, so this also shows that the record
  // stored from the first line is cleared. The final CR LF adds no third line.
  testing::writeBytes(file, "x|127.0.0.1|3434|STATUS\r\nx|h\r\n");
  CommandRead read = readCommandRecord(file);
  EXPECT_EQ(read.state, CommandFileState::LineShort);
  EXPECT_EQ(read.record.host, "") << "a short line leaves no record";
  RunFailure failure = lineShortFailure(read, file);
  EXPECT_EQ(failure.kind(), FailureKind::CommandFileLineShort);
  EXPECT_EQ(failure.path(), file);
  EXPECT_STREQ(failure.what(), "List index (2) out of bounds");
}

TEST(CommandFileStart, NamesTheByteOrderMarkWhateverFollows) {
  struct Case {
    std::string content;
    ByteOrderMark bom;
  };
  // Most of these contents are short lines, yet the mark is still reported because it is noted
  // before the lines are parsed. The last two rows hold only part of a mark and give None. In the
  // UTF-16 row, \0001 is a NUL followed by the digit 1, as an octal escape takes at most three
  // digits.
  for (const Case& c : std::vector<Case>{
           {"x|h|1|C", ByteOrderMark::None},
           {"\xEF\xBB\xBFx|h|1|C", ByteOrderMark::Utf8},
           {"\xFF\xFEx\0|\0h\0|\0001\0|\0C\0\r\0\n\0"s, ByteOrderMark::Utf16Le},
           {"\xFE\xFF\0x\0|\0h"s, ByteOrderMark::Utf16Be},
           {"\xFF", ByteOrderMark::None},
           {"\xEF\xBB", ByteOrderMark::None},
       }) {
    // Prints the size to tell rows apart, since some contents hold NUL bytes.
    EXPECT_EQ(parseCommandRecord(c.content).bom, c.bom) << c.content.size();
  }
}

TEST_F(ReadCommandRecord, ReadsTheRecordFromTheFile) {
  testing::writeBytes(file, "x|127.0.0.1|3434|STATUS\r\n");
  EXPECT_EQ(describe(readCommandRecord(file)), describe(CommandFileState::Found, Status));
  // The file still exists but holds no line, which must give Empty and not Missing.
  testing::writeBytes(file, "");
  EXPECT_EQ(readCommandRecord(file).state, CommandFileState::Empty);
}

TEST_F(ReadCommandRecord, ALongFileIsReadWhole) {
  std::string command(5'000'000, 'c');
  std::string content;
  // Adds 8000 bytes of good lines; with the 17 bytes before the command and its 5,000,000, the
  // file holds 5,008,017 bytes. A read that stopped early would shorten the command, which stands
  // last.
  for (int i = 0; i < 1000; ++i) content += "x|h|p|c\n";
  content += "x|127.0.0.1|3434|" + command;
  testing::writeBytes(file, content);
  CommandRead read = readCommandRecord(file);
  EXPECT_EQ(read.record.command.size(), command.size());
  EXPECT_EQ(read.fileSize, content.size());
}

}  // namespace
}  // namespace plomir
