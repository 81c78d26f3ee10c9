// Files that cannot be written and disks that fill up: exit status 217, nothing printed, and
// nothing lost that should survive.
#include <cstdlib>
#include <fstream>

#include "src/platform/files.h"
#include "tests/relay_fixture.h"

namespace plomir::testing {
namespace {

// A folder replaced, for one test, by a small file system that can be filled (Linux, as root).
class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& folder, const char* size) : folder_(folder) {
    std::filesystem::create_directories(folder);
    std::string command = "mount -t tmpfs -o size=" + std::string(size) + " plomir-test '" +
                          folder.string() + "' 2>/dev/null";
    mounted_ = std::system(command.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) std::system(("umount '" + folder_.string() + "'").c_str());
  }
  bool mounted() const { return mounted_; }

  // Takes all the room that is left.
  void fill() const {
    std::ofstream filler(folder_ / "filler", std::ios::binary);
    std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
};

class DiskFaults : public RelayFixture {
 protected:
  void answerFrom(testserver::ServerScript script = {}) {
    serve(std::move(script));
    commandServer("STATUS");
  }
};

TEST_F(DiskFaults, AFolderAtTheResponseFileEndsWith217) {
  answerFrom();
  std::filesystem::create_directories(sharedResponse());
  EXPECT_EQ(runRelay(sharedFolder()), 217);
  EXPECT_TRUE(std::filesystem::is_directory(sharedResponse()));
  EXPECT_EQ(sharedLog(), "");
}

// Root writes through file modes: Linux needs the immutable flag, Windows has read-only.
void setWritable(const std::string& file, bool writable) {
  if (windowsBuild())
    std::filesystem::permissions(
        file, std::filesystem::perms::owner_write,
        writable ? std::filesystem::perm_options::add : std::filesystem::perm_options::remove);
  else
    std::system(
        ("chattr " + std::string(writable ? "-i" : "+i") + " '" + file + "' 2>/dev/null").c_str());
}

// Whether the system now refuses to open the file for writing.
bool refusesWrites(const std::string& file) {
  platform::FileHandle probe;
  return probe.open(file, platform::FileAccess::AppendLettingOthersRead) !=
         platform::OpenResult::Opened;
}

TEST_F(DiskFaults, AResponseFileThatCannotBeWrittenEndsWith217AndKeepsItsContent) {
  answerFrom();
  writeBytes(sharedResponse(), "earlier answer\r\n");
  setWritable(sharedResponse(), false);
  if (!refusesWrites(sharedResponse())) {
    setWritable(sharedResponse(), true);
    GTEST_SKIP() << "this system lets the tests' user write any file (Wine as root does)";
  }
  int status = runRelay(sharedFolder());
  setWritable(sharedResponse(), true);
  EXPECT_EQ(status, 217);
  EXPECT_EQ(readBytes(sharedResponse()), "earlier answer\r\n");
  EXPECT_EQ(sharedLog(), "");
}

TEST_F(DiskFaults, AFullDiskWhileTheAnswerIsWrittenEndsWith217) {
  if (windowsBuild()) GTEST_SKIP() << "needs a small Linux file system";
  SmallDisk disk(driveRoot(), "1m");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  testserver::ServerScript script;
  script.answer = testserver::patternAnswer(2 << 20);
  answerFrom(script);
  EXPECT_EQ(runRelay(sharedFolder()), 217);
  EXPECT_EQ(sharedLog(), "");
  std::string partial = readBytes(sharedResponse());
  EXPECT_LT(partial.size(), script.answer.size());
  EXPECT_EQ(partial, script.answer.substr(0, partial.size()));
  stopServer();
  EXPECT_EQ(server->commands().size(), 1u);
}

TEST_F(DiskFaults, AFullDiskWhileTheLogLineIsWrittenEndsWith217AndKeepsEarlierLines) {
  if (windowsBuild()) GTEST_SKIP() << "needs a small Linux file system";
  std::filesystem::path logFolder = temp.path() / "apps" / "Log" / "Plomir";
  SmallDisk disk(logFolder, "64k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  EXPECT_EQ(runRelay(sharedFolder()), 0);
  ASSERT_TRUE(isOneLineWith(sharedLog(), " - ARQUIVO DE COMANDOS NAO EXISTE"));
  // Earlier lines fill the file's last block, so the next line needs room the disk lacks.
  std::filesystem::path day = std::filesystem::directory_iterator(logFolder)->path();
  std::string earlier = readBytes(day);
  earlier += std::string(4096 - earlier.size() - 2, '.') + "\r\n";
  writeBytes(day, earlier);
  disk.fill();
  EXPECT_EQ(runRelay(sharedFolder()), 217);
  std::filesystem::remove(logFolder / "filler");
  EXPECT_EQ(sharedLog(), earlier);
}

}  // namespace
}  // namespace plomir::testing
