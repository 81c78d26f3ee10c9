#include "output/outcome_log.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/files.h"
#include "tests/support/temp_folder.h"

namespace plomir {
namespace {

using testing::readBytes;
using testing::writeBytes;

class WriteOutcomeLine : public ::testing::Test {
 protected:
  testing::TempFolder temp;
  std::string logFile = temp.at("Plomir_141224.log");
  std::string logLine;
};

TEST_F(WriteOutcomeLine, CreatesTheFileWithOneLine) {
  writeOutcomeLine(logFile, "14/12/2024 09:37:05", " - SEM CONEXAO COM SERVIDOR", logLine);
  EXPECT_EQ(logLine, "14/12/2024 09:37:05 - SEM CONEXAO COM SERVIDOR");
  std::string bytes = readBytes(logFile);
  EXPECT_EQ(bytes, "14/12/2024 09:37:05 - SEM CONEXAO COM SERVIDOR\r\n");
  EXPECT_EQ(bytes.size(), 48u);
}

TEST_F(WriteOutcomeLine, AddsAtTheEndOfWhatIsThere) {
  struct Case {
    const char* name;
    std::string before;
  };
  for (const Case& c :
       {Case{"earlier line", "01/01/2025 - DADOS INSUF.(USUARIO)\r\n"},
        Case{"end-of-file mark", "old\r\n\x1a"}, Case{"last line without line end", "old"},
        Case{"non-ASCII bytes", std::string("\xe9\x00\xff", 3)}}) {
    writeBytes(logFile, c.before);
    writeOutcomeLine(logFile, "s", " - m", logLine);
    EXPECT_EQ(readBytes(logFile), c.before + "s - m\r\n") << c.name;
  }
}

TEST_F(WriteOutcomeLine, WritesTheStampBytesAsTheyAre) {
  std::string stamp = "14 de mar\xc3\xa7o";
  writeOutcomeLine(logFile, stamp, " - ARQUIVO DE COMANDOS VAZIO", logLine);
  EXPECT_EQ(readBytes(logFile), stamp + " - ARQUIVO DE COMANDOS VAZIO\r\n");
}

TEST_F(WriteOutcomeLine, FailsWhenAFolderStandsAtTheFile) {
  std::filesystem::create_directory(logFile);
  EXPECT_THROW(writeOutcomeLine(logFile, "s", " - m", logLine), std::runtime_error);
}

TEST_F(WriteOutcomeLine, FailsWhenTheLogFolderIsMissing) {
  EXPECT_THROW(writeOutcomeLine(temp.at("Log/Plomir/x.log"), "s", " - m", logLine),
               std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(temp.at("Log")));
}

TEST_F(WriteOutcomeLine, WaitsForAnotherRunWritingItsLine) {
  auto other = std::make_unique<platform::FileHandle>();
  ASSERT_EQ(other->open(logFile, platform::FileAccess::AppendLettingOthersRead),
            platform::OpenResult::Opened);
  std::thread otherWriter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    other->writeAll("other\r\n");
    other->close();
  });
  writeOutcomeLine(logFile, "s", " - m", logLine, LogWait{5000, 5});
  otherWriter.join();
  EXPECT_EQ(readBytes(logFile), "other\r\ns - m\r\n");
}

TEST_F(WriteOutcomeLine, GivesUpWhenTheOtherWriterStaysTooLong) {
  platform::FileHandle other;
  ASSERT_EQ(other.open(logFile, platform::FileAccess::AppendLettingOthersRead),
            platform::OpenResult::Opened);
  EXPECT_THROW(writeOutcomeLine(logFile, "s", " - m", logLine, LogWait{50, 5}), std::runtime_error);
  EXPECT_EQ(readBytes(logFile), "");
}

}  // namespace
}  // namespace plomir
