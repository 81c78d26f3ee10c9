/*
 * Checks the exact bytes of trace lines and what a Trace does with its file. The TraceLine tests
 * format lines directly with a fixed process id and time. The TraceFile tests run a Trace in a
 * temporary folder with a fake clock, then read the file back or look at which path was chosen.
 */
#include "src/output/trace.h"

#include <gtest/gtest.h>

#include "tests/support/fake_clock.h"
#include "tests/support/temp_folder.h"

namespace plomir {
namespace {

using namespace std::string_literals;

// Single-digit day, hour, minute and second, and a two-digit millisecond, make missing zero
// padding show up in the expected text.
constexpr platform::LocalTime Morning{2024, 12, 4, 9, 7, 5, 42, 3};

TEST(TraceLine, HasProcessTimeEventAndPairsEndingInCrLf) {
  TraceLine line("connect");
  line.text("address", "127.0.0.1:3434").word("result", "refused").number("ms", 3);
  EXPECT_EQ(line.format(4321, Morning),
            "4321 2024-12-04 09:07:05.042 connect: address=\"127.0.0.1:3434\", result=refused, "
            "ms=3\r\n");
  // An event without pairs keeps the colon and the space after it.
  EXPECT_EQ(TraceLine("start").format(7, {2025, 1, 1, 23, 59, 59, 999, 3}),
            "7 2025-01-01 23:59:59.999 start: \r\n");
}

TEST(TraceLine, EscapesControlBytesDelAndQuotesButNotBackslashes) {
  // Both members are std::string, and the case with a zero byte uses the s suffix; a plain C
  // string would end at that byte.
  struct Case {
    std::string bytes;
    std::string quoted;
  };
  for (const Case& c : {
           Case{"plain", "\"plain\""},
           Case{"C:\\Orbelanta\\Plomir", "\"C:\\Orbelanta\\Plomir\""},
           Case{"a\r\nb", "\"a\\x0D\\x0Ab\""},
           Case{"nul\0here"s, "\"nul\\x00here\""},
           Case{"say \"hi\"", "\"say \\x22hi\\x22\""},
           Case{"del\x7f", "\"del\\x7F\""},
           Case{"jo\xc3\xa3o", "\"jo\xc3\xa3o\""},
           Case{"", "\"\""},
       }) {
    std::string line = TraceLine("user").text("id", c.bytes).format(1, Morning);
    EXPECT_EQ(line, "1 2024-12-04 09:07:05.042 user: id=" + c.quoted + "\r\n");
  }
}

class TraceFile : public ::testing::Test {
 protected:
  testing::TempFolder temp;
  testing::FakeClock clock{{Morning}};
};

TEST_F(TraceFile, WritesTheLinesKeptBeforeItOpenedThenEachAsItComes) {
  Trace trace(true, 9, clock);
  trace.add(TraceLine("start"));
  trace.open(temp.at("Plomir_041224.trace"), temp.at("fallback.trace"));
  EXPECT_EQ(trace.file(), temp.at("Plomir_041224.trace"));
  // The line was added before open, so finding it here, before any further add, shows that open
  // itself writes the kept lines.
  EXPECT_EQ(testing::readBytes(trace.file()), "9 2024-12-04 09:07:05.042 start: \r\n");
  trace.add(TraceLine("end").number("exit", 0));
  EXPECT_EQ(testing::readBytes(trace.file()),
            "9 2024-12-04 09:07:05.042 start: \r\n9 2024-12-04 09:07:05.042 end: exit=0\r\n");
}

TEST_F(TraceFile, AppendsToTheDaysFile) {
  testing::writeBytes(temp.at("t.trace"), "earlier run\r\n");
  Trace trace(true, 9, clock);
  trace.open(temp.at("t.trace"), temp.at("fallback.trace"));
  trace.add(TraceLine("start"));
  EXPECT_EQ(testing::readBytes(temp.at("t.trace")),
            "earlier run\r\n9 2024-12-04 09:07:05.042 start: \r\n");
}

TEST_F(TraceFile, FallsBackAndThenSwitchesItselfOff) {
  // A folder standing at the path cannot be opened as a file for appending, which makes the first
  // choice fail.
  std::filesystem::create_directories(temp.at("folder.trace"));
  Trace trace(true, 9, clock);
  trace.open(temp.at("folder.trace"), temp.at("fallback.trace"));
  EXPECT_EQ(trace.file(), temp.at("fallback.trace"));

  std::filesystem::create_directories(temp.at("other.trace"));
  Trace off(true, 9, clock);
  off.add(TraceLine("start"));
  // Both paths are folders now, so no file opens and the kept "start" line is discarded.
  off.open(temp.at("folder.trace"), temp.at("other.trace"));
  EXPECT_FALSE(off.on());
  off.add(TraceLine("end"));  // nothing to write to, and nothing fails
}

TEST_F(TraceFile, SwitchedOffItTouchesNoFile) {
  Trace trace(false, 9, clock);
  trace.add(TraceLine("start"));
  // Even an explicit open with usable paths must create neither file when the trace was
  // constructed off.
  trace.open(temp.at("t.trace"), temp.at("fallback.trace"));
  EXPECT_FALSE(std::filesystem::exists(temp.at("t.trace")));
  EXPECT_FALSE(std::filesystem::exists(temp.at("fallback.trace")));
}

}  // namespace
}  // namespace plomir
