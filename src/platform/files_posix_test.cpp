// Private opens on Linux: the user's own file closed to others, and another user's file, handed
// over with chown (only root can, as CI runs).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/platform/access.h"
#include "src/platform/files.h"
#include "tests/support/temp_folder.h"

namespace plomir::platform {
namespace {

constexpr uid_t OtherUser = 4242;

struct Planted {
  const char* name;
  FileAccess access;
  bool link;  // a link of the other user's to a file of the user's own
};

constexpr Planted Cases[] = {
    {"command file", FileAccess::ReadLettingOthersRead, false},
    {"response reset", FileAccess::RewriteSharingNothing, false},
    {"response write", FileAccess::RewriteLettingOthersRead, false},
    {"command file through a link", FileAccess::ReadLettingOthersRead, true},
    {"response through a link", FileAccess::RewriteSharingNothing, true},
};

TEST(PrivateOpenOfAnotherUsersFile, IsRefusedAndLeftAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root";
  std::string account = accountSid();
  PrivateFile only{account, "unused on Linux"};
  for (const Planted& c : Cases) {
    testing::TempFolder temp;
    std::string path = temp.at("plomir_7.txt");
    std::string own = temp.at("own.txt");
    testing::writeBytes(own, "the user's own\r\n");
    testing::writeBytes(path, "planted\r\n");
    if (c.link) {
      std::filesystem::remove(path);
      ASSERT_EQ(::symlink(own.c_str(), path.c_str()), 0);
    }
    ASSERT_EQ(::lchown(path.c_str(), OtherUser, OtherUser), 0);
    if (!c.link) {
      ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    }

    FileHandle file;
    EXPECT_EQ(file.open(path, c.access, &only), OpenResult::ForeignOwner) << c.name;
    EXPECT_EQ(file.owner(), "S-1-22-1-4242") << c.name;
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, OtherUser) << c.name;
    if (!c.link) {
      EXPECT_EQ(info.st_mode & 0777, 0644u) << c.name;
      EXPECT_EQ(testing::readBytes(path), "planted\r\n") << c.name;
    }
    EXPECT_EQ(testing::readBytes(own), "the user's own\r\n") << c.name;
  }
}

// Seen from user 1000: their own file and root's (the administrators') may serve, another's not.
TEST(PrivateOpenOfAnotherUsersFile, OnlyTheUserAndRootMayOwnIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root";
  const std::pair<uid_t, OpenResult> owners[] = {
      {1000, OpenResult::Opened}, {0, OpenResult::Opened}, {OtherUser, OpenResult::ForeignOwner}};
  PrivateFile only{"S-1-22-1-1000", ""};
  for (auto [uid, expected] : owners) {
    testing::TempFolder temp;
    std::string path = temp.at("plomir_7.txt");
    testing::writeBytes(path, "x|h|1|C");
    ASSERT_EQ(::chown(path.c_str(), uid, uid), 0);
    FileHandle file;
    EXPECT_EQ(file.open(path, FileAccess::ReadLettingOthersRead, &only), expected) << uid;
  }
}

// An answer file the user made earlier, under the umask, is closed to others and emptied.
TEST(PrivateOpenOfTheUsersFile, ClosesItToOthersAndEmptiesIt) {
  testing::TempFolder temp;
  std::string path = temp.at("plomir_7.txt");
  testing::writeBytes(path, "earlier answer\r\n");
  ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
  PrivateFile only{accountSid(), ""};
  FileHandle file;
  ASSERT_EQ(file.open(path, FileAccess::RewriteSharingNothing, &only), OpenResult::Opened);
  ASSERT_TRUE(file.close());
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(testing::readBytes(path), "");
}

}  // namespace
}  // namespace plomir::platform
