/*
 * Runs both response file steps on real files in a temporary folder, timed by a fake clock. The
 * fixture's reset and write call them with the default wait and no PrivateFile, and expectFailure
 * checks the kind, path and system code of what they throw. The tests go from plain content
 * through paths that cannot be opened to a file that a second handle holds, for the whole wait or
 * for part of it.
 */
#include "src/output/response_file.h"

#include <gtest/gtest.h>

#include <functional>

#include "src/base/failure.h"
#include "src/platform/files.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_failure.h"
#include "tests/support/temp_folder.h"

namespace plomir {
namespace {

using namespace std::string_literals;
using testing::readBytes;
using testing::writeBytes;

class ResponseFile : public ::testing::Test {
 protected:
  void write(const std::string& answer) {
    // The piece is a view into `answer`, which outlives the call.
    std::vector<std::string_view> pieces{answer};
    writeResponseFile(file, pieces, clock);
  }
  void reset(const std::string& path) { resetResponseFile(path, clock); }

  testing::FakeClock clock;
  testing::TempFolder temp;
  std::string file = temp.at("retorno_plomir.txt");
};

// The kind and path of the failure that `step` throws, with a system code.
void expectFailure(const std::function<void()>& step, FailureKind kind, const std::string& path) {
  std::optional<RunFailure> failure = testing::failureOf(step);
  // A failed ASSERT leaves only this helper, and the calling test goes on with its next line.
  ASSERT_TRUE(failure) << "no failure";
  EXPECT_EQ(failure->kind(), kind);
  EXPECT_EQ(failure->path(), path);
  EXPECT_NE(failure->systemCode(), 0);
}

TEST_F(ResponseFile, ResetCreatesAnEmptyFile) {
  reset(file);
  EXPECT_EQ(readBytes(file), "");
}

TEST_F(ResponseFile, ResetEmptiesAnEarlierAnswer) {
  writeBytes(file, "earlier answer\r\n");
  reset(file);
  EXPECT_EQ(readBytes(file), "");
}

TEST_F(ResponseFile, WriteGivesTheAnswerAndALineEnd) {
  // An answer that already ends in CR LF still gets another. The s suffix keeps the leading zero
  // byte, which a plain literal would take as its end.
  for (const std::string& answer :
       {"OK"s, "line\r\n"s, "\0\x80\xff\r\x03?"s, std::string(100000, 'z')}) {
    reset(file);
    write(answer);
    EXPECT_EQ(readBytes(file), answer + "\r\n");
  }
  // No reset comes before this write, so the 100000 bytes of the last round are still there. Four
  // bytes left afterwards show that the write itself drops the old content.
  write("OK");
  EXPECT_EQ(readBytes(file), "\x4f\x4b\x0d\x0a");
}

TEST_F(ResponseFile, WritesThePiecesInOrderWithOneLineEnd) {
  // Zero bytes and a large piece must pass unchanged, and only the last piece is followed by CR
  // LF: 70000 + 2 + 3 + 2 bytes in all.
  std::string first(70000, 'a'), second = "\x03?", third(3, '\0');
  std::vector<std::string_view> pieces{first, second, third};
  writeResponseFile(file, pieces, clock);
  EXPECT_EQ(readBytes(file), first + second + third + "\r\n");
}

TEST_F(ResponseFile, ResetFailsWhenTheFolderIsMissing) {
  std::string missing = temp.at("missing/retorno.txt");
  expectFailure([&] { reset(missing); }, FailureKind::ResponseReset, missing);
  // The reset creates the file but not the folder it belongs in.
  EXPECT_FALSE(std::filesystem::exists(temp.at("missing")));
}

TEST_F(ResponseFile, ResetFailsWhenAFolderStandsThere) {
  std::filesystem::create_directory(file);
  expectFailure([&] { reset(file); }, FailureKind::ResponseReset, file);
  expectFailure([&] { write("new"); }, FailureKind::ResponseWrite, file);
}

TEST_F(ResponseFile, BothStepsFailAndKeepTheContentWhileAnotherRunHoldsTheFileThroughout) {
  writeBytes(file, "earlier answer\r\n");
  platform::FileHandle other;
  // This handle keeps both steps from opening the file, yet lets readBytes look at it while it is
  // still held.
  ASSERT_EQ(other.open(file, platform::FileAccess::AppendLettingOthersRead),
            platform::OpenResult::Opened);
  for (auto [step, kind] : {std::pair<std::function<void()>, FailureKind>{
                                [&] { reset(file); }, FailureKind::ResponseReset},
                            {[&] { write("new"); }, FailureKind::ResponseWrite}}) {
    // Each step starts from 0, so the second one's wait is not added to the first one's.
    clock.nowMs = 0;
    std::optional<RunFailure> failure = testing::failureOf(step);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), kind);
    EXPECT_NE(failure->systemCode(), 0);
    // Waited for on the clock, 3 s in steps of 10 ms, and the wait is reported.
    EXPECT_EQ(clock.nowMs, 3000);
    EXPECT_EQ(failure->busyMs(), 3000);
  }
  // Neither step got the file open, so not even the reset has emptied it.
  EXPECT_EQ(readBytes(file), "earlier answer\r\n");
}

// Another program that lets go within the wait: each step goes on and says how long it waited.
TEST_F(ResponseFile, BothStepsWaitForAFileThatIsLetGoWithinTheWait) {
  writeBytes(file, "earlier answer\r\n");
  for (auto step :
       {std::function<std::int64_t()>([&] { return resetResponseFile(file, clock).busyMs; }),
        std::function<std::int64_t()>([&] {
          std::vector<std::string_view> pieces{"OK"};
          return writeResponseFile(file, pieces, clock).busyMs;
        })}) {
    auto other = std::make_unique<platform::FileHandle>();
    ASSERT_EQ(other->open(file, platform::FileAccess::AppendLettingOthersRead),
              platform::OpenResult::Opened);
    clock.nowMs = 0;
    // The hook refers to this round's `other` and is set anew each round, before the step runs.
    // Dropping the handle at 1200 ms frees the file; later calls would find the pointer empty and
    // do nothing.
    clock.onSleep = [&] {
      if (clock.nowMs >= 1200) other.reset();
    };
    EXPECT_EQ(step(), 1200);
  }
  // The reset ran first and the write second, so only the answer is left.
  EXPECT_EQ(readBytes(file), "OK\r\n");
}

TEST_F(ResponseFile, AFreeFileIsNotWaitedFor) {
  EXPECT_EQ(resetResponseFile(file, clock).busyMs, 0);
  std::vector<std::string_view> pieces{"OK"};
  EXPECT_EQ(writeResponseFile(file, pieces, clock).busyMs, 0);
  // An open that succeeds at the first try returns before the clock is used.
  EXPECT_TRUE(clock.sleeps.empty());
}

}  // namespace
}  // namespace plomir
