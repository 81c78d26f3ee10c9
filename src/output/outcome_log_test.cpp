/*
 * Runs writeOutcomeLine on real files in a temporary folder, with a fake clock in place of real
 * waiting. The tests cover the bytes written, what was in the file before, opens that fail and a
 * log held by another writer. For the last, a second FileHandle keeps the file open, and the
 * clock's onSleep hook can let it go in the middle of the wait.
 */
#include "src/output/outcome_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "src/base/failure.h"
#include "src/platform/files.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_failure.h"
#include "tests/support/temp_folder.h"

namespace plomir {
namespace {

using testing::readBytes;
using testing::writeBytes;

class WriteOutcomeLine : public ::testing::Test {
 protected:
  testing::TempFolder temp;
  std::string logFile = temp.at("Plomir_141224.log");
  testing::FakeClock clock;
};

using testing::failureOf;

TEST_F(WriteOutcomeLine, CreatesTheFileWithOneLine) {
  std::string logLine =
      writeOutcomeLine(logFile, "14/12/2024 09:37:05", " - SEM CONEXAO COM SERVIDOR", clock);
  EXPECT_EQ(logLine, "14/12/2024 09:37:05 - SEM CONEXAO COM SERVIDOR");
  std::string bytes = readBytes(logFile);
  EXPECT_EQ(bytes, "14/12/2024 09:37:05 - SEM CONEXAO COM SERVIDOR\r\n");
  // 19 bytes of stamp, 27 of message and 2 of CR LF.
  EXPECT_EQ(bytes.size(), 48u);
}

TEST_F(WriteOutcomeLine, AddsAtTheEndOfWhatIsThere) {
  struct Case {
    const char* name;
    std::string before;
  };
  // Earlier bytes must stay as they are, with nothing put between them and the new line: "old"
  // without a line end becomes "olds - m" and CR LF.
  for (const Case& c :
       {Case{"earlier line", "01/01/2025 - DADOS INSUF.(USUARIO)\r\n"},
        Case{"end-of-file mark", "old\r\n\x1a"}, Case{"last line without line end", "old"},
        Case{"non-ASCII bytes", std::string("\xe9\x00\xff", 3)}}) {
    writeBytes(logFile, c.before);
    writeOutcomeLine(logFile, "s", " - m", clock);
    EXPECT_EQ(readBytes(logFile), c.before + "s - m\r\n") << c.name;
  }
}

TEST_F(WriteOutcomeLine, WritesTheStampBytesAsTheyAre) {
  std::string stamp = "14 de mar\xc3\xa7o";
  writeOutcomeLine(logFile, stamp, " - ARQUIVO DE COMANDOS VAZIO", clock);
  EXPECT_EQ(readBytes(logFile), stamp + " - ARQUIVO DE COMANDOS VAZIO\r\n");
}

TEST_F(WriteOutcomeLine, AFileThatCannotBeOpenedFailsWithItsPathAndCode) {
  // A folder under the log's own name makes the first path fail; the second fails because its
  // parent folders do not exist.
  std::filesystem::create_directory(logFile);
  std::string missing = temp.at("Log/Plomir/x.log");
  for (const std::string& path : {logFile, missing}) {
    auto failure = failureOf([&] { writeOutcomeLine(path, "s", " - m", clock); });
    ASSERT_TRUE(failure) << path;
    EXPECT_EQ(failure->kind(), FailureKind::LogOpen);
    EXPECT_EQ(failure->path(), path);
    EXPECT_NE(failure->systemCode(), 0);
  }
  // The failed open must not have made the parent folders.
  EXPECT_FALSE(std::filesystem::exists(temp.at("Log")));
}

TEST_F(WriteOutcomeLine, WaitsForAnotherRunWritingItsLine) {
  auto other = std::make_unique<platform::FileHandle>();
  ASSERT_EQ(other->open(logFile, platform::FileAccess::AppendLettingOthersRead),
            platform::OpenResult::Opened);
  // The other writer holds the file until the clock reaches 200 ms, then adds its line and closes.
  // The next try succeeds, so its line comes first and the clock stops at 200, far below the 5000
  // ms allowed.
  clock.onSleep = [&] {
    if (clock.nowMs < 200) return;
    other->writeAll("other\r\n");
    other->close();
    clock.onSleep = nullptr;
  };
  writeOutcomeLine(logFile, "s", " - m", clock, platform::BusyWait{5000, 5});
  EXPECT_EQ(readBytes(logFile), "other\r\ns - m\r\n");
  EXPECT_EQ(clock.nowMs, 200);
}

TEST_F(WriteOutcomeLine, GivesUpWhenTheOtherWriterStaysTooLong) {
  platform::FileHandle other;
  ASSERT_EQ(other.open(logFile, platform::FileAccess::AppendLettingOthersRead),
            platform::OpenResult::Opened);
  auto failure = failureOf([&] {
    writeOutcomeLine(logFile, "s", " - m", clock, platform::BusyWait{50, 5});
  });
  ASSERT_TRUE(failure);
  // A file still busy at the end gets this fixed text rather than the system's own.
  EXPECT_STREQ(failure->what(), "Access denied");
  EXPECT_EQ(failure->kind(), FailureKind::LogOpen);
  EXPECT_NE(failure->systemCode(), 0);
  // The other handle's open created the file, and neither side wrote to it.
  EXPECT_EQ(readBytes(logFile), "");
  // The wait is measured by the clock: steps of 5 ms until 50 ms have passed.
  EXPECT_EQ(clock.sleeps, std::vector<std::int64_t>(10, 5));
}

}  // namespace
}  // namespace plomir
