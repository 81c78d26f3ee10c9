#include "src/platform/files.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace plomir::platform
