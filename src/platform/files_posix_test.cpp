// Private opens on Linux: the user's own file closed to others, and another user's file, handed
// over with chown (only root can, as CI runs).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "src/plan/access.h"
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

// Whatever stands at a path, an open returns at once: a FIFO (with or without a reader) or a
// device is refused with its type, as is a link at the day's log or the trace, whose target is
// left as it was. Nothing here can hang: every open is one that used to.
TEST(OpenOfWhatIsNoFile, NeverWaitsAndNamesWhatStoodThere) {
  constexpr FileAccess Accesses[] = {
      FileAccess::ReadLettingOthersRead, FileAccess::AppendLettingOthersRead,
      FileAccess::RewriteSharingNothing, FileAccess::RewriteLettingOthersRead,
      FileAccess::AppendSharingAll};
  PrivateFile only{accountSid(), ""};
  for (FileAccess access : Accesses) {
    for (const PrivateFile* privately :
         {static_cast<const PrivateFile*>(nullptr), static_cast<const PrivateFile*>(&only)}) {
      SCOPED_TRACE(static_cast<int>(access));
      SCOPED_TRACE(privately ? "private" : "plain");
      testing::TempFolder temp;
      std::string fifo = temp.at("fifo");
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      FileHandle file;
      EXPECT_EQ(file.open(fifo, access, privately), OpenResult::Failed);
      EXPECT_EQ(file.refusedType(), FileType::Fifo);
      // A reader already there: the open succeeds, and the handle tells.
      int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
      EXPECT_EQ(file.open(fifo, access, privately), OpenResult::Failed);
      EXPECT_EQ(file.refusedType(), FileType::Fifo);
      ::close(reader);
      if (privately == nullptr) {
        std::string device = temp.at("device");
        ASSERT_EQ(::symlink("/dev/null", device.c_str()), 0);
        EXPECT_EQ(file.open(device, access), OpenResult::Failed);
        EXPECT_EQ(file.refusedType(), access == FileAccess::AppendLettingOthersRead ||
                                              access == FileAccess::AppendSharingAll
                                          ? FileType::Link
                                          : FileType::Device);
      }
    }
  }
}

TEST(OpenOfWhatIsNoFile, TheAppendsNeverWriteThroughALinkAtTheFile) {
  for (FileAccess access : {FileAccess::AppendLettingOthersRead, FileAccess::AppendSharingAll}) {
    testing::TempFolder temp;
    std::string target = temp.at("someone-elses.txt");
    std::string log = temp.at("Log/Plomir/Plomir_141224.log");
    testing::writeBytes(target, "theirs\r\n");
    testing::writeBytes(temp.at("Log/Plomir/keep"), "");
    ASSERT_EQ(::symlink(target.c_str(), log.c_str()), 0);
    FileHandle file;
    EXPECT_EQ(file.open(log, access), OpenResult::Failed);
    EXPECT_EQ(file.refusedType(), FileType::Link);
    EXPECT_TRUE(openFailureText(file).ends_with(" (a link stands there, not a file)"));
    EXPECT_EQ(testing::readBytes(target), "theirs\r\n");
    // A linked folder above the file is followed.
    std::filesystem::create_directories(temp.at("real"));
    ASSERT_EQ(::symlink(temp.at("real").c_str(), temp.at("linked").c_str()), 0);
    EXPECT_EQ(file.open(temp.at("linked/Plomir_141224.log"), access), OpenResult::Opened);
    EXPECT_TRUE(file.close());
  }
}

// Runs `open` as an unprivileged account (nobody) in a child process; gives its OpenResult.
int asUnprivileged(const std::function<OpenResult()>& open) {
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    ::_exit(static_cast<int>(open()));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A private file is private whoever made it: root's response file open to others (an
// administrator's test run left it) is never written, and a command file others can change is
// never read, whoever owns it; both are left as they were.
TEST(PrivateOpenOfAFileOpenToOthers, IsRefusedWhereTheUserCannotCloseIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second, unprivileged account needs root";
  struct Case {
    const char* name;
    FileAccess access;
    uid_t owner;
    mode_t mode;
    OpenResult expected;
  };
  for (const Case& c : {
           Case{"root's response open to others", FileAccess::RewriteSharingNothing, 0, 0666,
                OpenResult::ForeignOwner},
           Case{"root's response others may change", FileAccess::RewriteLettingOthersRead, 0, 0646,
                OpenResult::ForeignOwner},
           Case{"root's response others may only read", FileAccess::RewriteLettingOthersRead, 0,
                0644, OpenResult::Failed},  // the user may not write it either
           Case{"root's private response", FileAccess::RewriteSharingNothing, 0, 0600,
                OpenResult::Failed},  // the user may not write it: an ordinary failure
           Case{"root's command others may change", FileAccess::ReadLettingOthersRead, 0, 0666,
                OpenResult::ForeignOwner},
           Case{"the user's command others may change", FileAccess::ReadLettingOthersRead, 65534,
                0662, OpenResult::ForeignOwner},
           Case{"root's command others may read", FileAccess::ReadLettingOthersRead, 0, 0644,
                OpenResult::Opened},
       }) {
    testing::TempFolder temp;
    ASSERT_EQ(::chmod(temp.at("").c_str(), 0755), 0);
    std::string path = temp.at("plomir_7.txt");
    testing::writeBytes(path, "left\r\n");
    ASSERT_EQ(::chown(path.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    int result = asUnprivileged([&] {
      PrivateFile only = privateFileOf("S-1-22-1-65534");
      FileHandle file;
      return file.open(path, c.access, &only);
    });
    EXPECT_EQ(result, static_cast<int>(c.expected)) << c.name;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, c.mode) << c.name;
    EXPECT_EQ(testing::readBytes(path), "left\r\n") << c.name;
  }
}

}  // namespace
}  // namespace plomir::platform
