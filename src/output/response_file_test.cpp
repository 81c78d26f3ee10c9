#include "output/response_file.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/temp_folder.h"

namespace plomir {
namespace {

using namespace std::string_literals;
using testing::readBytes;
using testing::writeBytes;

class ResponseFile : public ::testing::Test {
 protected:
  testing::TempFolder temp;
  std::string file = temp.at("retorno_plomir.txt");
};

TEST_F(ResponseFile, ResetCreatesAnEmptyFile) {
  resetResponseFile(file);
  EXPECT_EQ(readBytes(file), "");
}

TEST_F(ResponseFile, ResetEmptiesAnEarlierAnswer) {
  writeBytes(file, "earlier answer\r\n");
  resetResponseFile(file);
  EXPECT_EQ(readBytes(file), "");
}

TEST_F(ResponseFile, WriteGivesTheAnswerAndALineEnd) {
  for (const std::string& answer :
       {"OK"s, "line\r\n"s, "\0\x80\xff\r\x03?"s, std::string(100000, 'z')}) {
    resetResponseFile(file);
    writeResponseFile(file, answer);
    EXPECT_EQ(readBytes(file), answer + "\r\n");
  }
  writeResponseFile(file, "OK");
  EXPECT_EQ(readBytes(file), "\x4f\x4b\x0d\x0a");
}

TEST_F(ResponseFile, ResetFailsWhenTheFolderIsMissing) {
  EXPECT_THROW(resetResponseFile(temp.at("missing/retorno.txt")), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(temp.at("missing")));
}

TEST_F(ResponseFile, ResetFailsWhenAFolderStandsThere) {
  std::filesystem::create_directory(file);
  EXPECT_THROW(resetResponseFile(file), std::runtime_error);
}

TEST_F(ResponseFile, ResetFailsAndKeepsTheContentWhileAnotherRunHoldsTheFile) {
  writeBytes(file, "earlier answer\r\n");
  platform::FileHandle other;
  ASSERT_EQ(other.open(file, platform::FileAccess::AppendLettingOthersRead),
            platform::OpenResult::Opened);
  EXPECT_THROW(resetResponseFile(file), std::runtime_error);
  EXPECT_THROW(writeResponseFile(file, "new"), std::runtime_error);
  EXPECT_EQ(readBytes(file), "earlier answer\r\n");
}

}  // namespace
}  // namespace plomir
