#include "src/platform/files.h"

#include <gtest/gtest.h>

#include "src/plan/access.h"
#include "src/platform/access.h"
#include "tests/support/temp_folder.h"

namespace plomir::platform {
namespace {

// A handle that found its file busy and then opened it reports no error: the settings reader
// once took a held file that came free for a failed read.
TEST(FileHandle, ReportsOnlyItsLastCallsError) {
  testing::TempFolder temp;
  std::string path = temp.at("held.txt");
  testing::writeBytes(path, "x");
  FileHandle holder;
  ASSERT_EQ(holder.open(path, FileAccess::RewriteSharingNothing), OpenResult::Opened);
  FileHandle waiter;
  ASSERT_EQ(waiter.open(path, FileAccess::RewriteSharingNothing), OpenResult::Busy);
  EXPECT_NE(waiter.lastError(), 0);
  ASSERT_TRUE(holder.close());
  ASSERT_EQ(waiter.open(path, FileAccess::RewriteSharingNothing), OpenResult::Opened);
  EXPECT_EQ(waiter.lastError(), 0);
  EXPECT_TRUE(waiter.writeAll("y"));
  EXPECT_EQ(waiter.lastError(), 0);
}

// Private opens of the user's own files, judged through the access list the system states.
class PrivateOpen : public ::testing::Test {
 protected:
  OthersAccess othersOf(const std::string& path) {
    std::optional<std::string> sddl = accessListOf(path);
    std::optional<AccessList> list = sddl ? readSddl(*sddl) : std::nullopt;
    if (!list) ADD_FAILURE() << "no access list for " << path;
    lastList = sddl.value_or("");
    return list ? judgeAccess(*list, account, AccessRole::UserFile, false).others
                : OthersAccess::Write;
  }

  testing::TempFolder temp;
  std::string path = temp.at("plomir_7.txt");
  std::string lastList;  // for a failure's message
  std::string account = accountSid();
  PrivateFile only{account, privateFileSddl(account)};
};

TEST_F(PrivateOpen, ACreatedFileIsTheUsersAlone) {
  for (FileAccess access :
       {FileAccess::RewriteSharingNothing, FileAccess::RewriteLettingOthersRead}) {
    std::filesystem::remove(path);
    FileHandle file;
    ASSERT_EQ(file.open(path, access, &only), OpenResult::Opened) << file.lastError();
    EXPECT_NE(ownerClassOf(file.owner(), account), OwnerClass::Other) << file.owner();
    ASSERT_TRUE(file.writeAll("OK\r\n"));
    ASSERT_TRUE(file.close());
    EXPECT_EQ(othersOf(path), OthersAccess::None) << lastList;
    EXPECT_EQ(testing::readBytes(path), "OK\r\n");
  }
}

// The command file is only read: its list stays as the calling program made it.
TEST_F(PrivateOpen, AnOwnFileIsReadAsItIs) {
  testing::writeBytes(path, "x|h|1|C");
  OthersAccess before = othersOf(path);
  FileHandle file;
  ASSERT_EQ(file.open(path, FileAccess::ReadLettingOthersRead, &only), OpenResult::Opened);
  EXPECT_EQ(file.readToEnd(), "x|h|1|C");
  ASSERT_TRUE(file.close());
  EXPECT_EQ(othersOf(path), before);
}

}  // namespace
}  // namespace plomir::platform
