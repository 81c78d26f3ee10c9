// What Wine never shows of private files, through a fake of advapi32's table: another Windows
// account as the owner, a volume that keeps no owners, and the list set on a file that exists
// (Wine's SetSecurityInfo merges the folder's entries into a protected list).
#include <gtest/gtest.h>

#include "src/base/accounts.h"
#include "src/plan/access.h"
#include "src/platform/access.h"
#include "src/platform/files.h"
#include "src/platform/system_calls_win32.h"
#include "src/platform/text_win32.h"
#include "tests/support/temp_folder.h"

namespace plomir::platform {
namespace {

// What the fake states and saw; one test at a time.
std::string statedOwner;   // empty: the volume keeps none, and the call fails as it does there
std::string statedOthers;  // entries for others in the file's list, as SDDL
DWORD setAnswer = ERROR_SUCCESS;
int listsSet = 0;
SECURITY_INFORMATION setWhat = 0;
int setEntries = 0;

DWORD WINAPI fakeHandleInfo(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID* owner, PSID*, PACL*,
                            PACL*, PSECURITY_DESCRIPTOR* descriptor) {
  if (statedOwner.empty()) return ERROR_NOT_SUPPORTED;
  std::wstring sddl =
      *wideFromAnsi("O:" + statedOwner + "D:(A;;FA;;;" + statedOwner + ")" + statedOthers);
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              descriptor, nullptr))
    return ::GetLastError();
  BOOL defaulted = FALSE;
  if (owner != nullptr) ::GetSecurityDescriptorOwner(*descriptor, owner, &defaulted);
  return ERROR_SUCCESS;
}

DWORD WINAPI fakeSetHandleInfo(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION what, PSID, PSID,
                               PACL list, PACL) {
  if (setAnswer != ERROR_SUCCESS) return setAnswer;
  ++listsSet;
  setWhat = what;
  setEntries = list != nullptr ? list->AceCount : -1;
  return ERROR_SUCCESS;
}

class PrivateOpenSeen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(securityCalls(), nullptr);
    fake = systemCalls();
    fake.security.handleInfo = fakeHandleInfo;
    fake.security.setHandleInfo = fakeSetHandleInfo;
    replaceSystemCalls(&fake);
    listsSet = 0;
    setWhat = 0;
    statedOthers = "";
    setAnswer = ERROR_SUCCESS;
  }
  void TearDown() override { replaceSystemCalls(nullptr); }

  SystemCalls fake;
  testing::TempFolder temp;
  std::string path = temp.at("plomir_7.txt");
  std::string account = accountSid();
  PrivateFile only = privateFileOf(account);
};

constexpr FileAccess Accesses[] = {FileAccess::ReadLettingOthersRead,
                                   FileAccess::RewriteSharingNothing,
                                   FileAccess::RewriteLettingOthersRead};

TEST_F(PrivateOpenSeen, AnotherAccountsFileIsRefusedAndLeftAsItWas) {
  statedOwner = "S-1-5-21-1004336348-1177238915-682003330-1001";
  for (FileAccess access : Accesses) {
    testing::writeBytes(path, "planted\r\n");
    FileHandle file;
    EXPECT_EQ(file.open(path, access, &only), OpenResult::ForeignOwner);
    EXPECT_EQ(file.owner(), statedOwner);
    EXPECT_EQ(testing::readBytes(path), "planted\r\n");
  }
  EXPECT_EQ(listsSet, 0);
}

// Their files may serve, made the user's alone like the user's own.
TEST_F(PrivateOpenSeen, AdministratorsSystemAndTrustedInstallerMayOwnIt) {
  for (std::string_view owner : {AdminsSid, SystemSid, TrustedInstallerSid}) {
    statedOwner = owner;
    testing::writeBytes(path, "earlier answer\r\n");
    FileHandle file;
    EXPECT_EQ(file.open(path, FileAccess::RewriteSharingNothing, &only), OpenResult::Opened)
        << owner;
    ASSERT_TRUE(file.close());
    EXPECT_EQ(testing::readBytes(path), "") << owner;
  }
  EXPECT_EQ(listsSet, 3);
}

// An administrator's test run left a response file open to everyone: where the user may not
// make it theirs alone, the run stops and the file stays as it was.
TEST_F(PrivateOpenSeen, AnAdministratorsFileTheUserCannotCloseIsRefused) {
  statedOwner = AdminsSid;
  statedOthers = "(A;;FA;;;BU)";
  setAnswer = ERROR_ACCESS_DENIED;
  testing::writeBytes(path, "earlier answer\r\n");
  FileHandle file;
  EXPECT_EQ(file.open(path, FileAccess::RewriteSharingNothing, &only), OpenResult::ForeignOwner);
  EXPECT_EQ(testing::readBytes(path), "earlier answer\r\n");
}

// Whoever owns it, a command file that others may change is never read; one they may only
// read is.
TEST_F(PrivateOpenSeen, ACommandFileOthersMayChangeIsRefused) {
  struct Case {
    std::string owner;
    const char* others;
    OpenResult expected;
  };
  for (const Case& c : {Case{account, "(A;;0x1301BF;;;BU)", OpenResult::ForeignOwner},
                        Case{std::string(AdminsSid), "(A;;FA;;;WD)", OpenResult::ForeignOwner},
                        Case{account, "(A;;FR;;;BU)", OpenResult::Opened},
                        Case{std::string(AdminsSid), "", OpenResult::Opened}}) {
    statedOwner = c.owner;
    statedOthers = c.others;
    testing::writeBytes(path, "x|h|1|C\r\n");
    FileHandle file;
    EXPECT_EQ(file.open(path, FileAccess::ReadLettingOthersRead, &only), c.expected)
        << c.owner << c.others;
  }
}

TEST_F(PrivateOpenSeen, AVolumeWithoutOwnersGoesOnUnchecked) {
  statedOwner = "";
  testing::writeBytes(path, "earlier answer\r\n");
  FileHandle file;
  ASSERT_EQ(file.open(path, FileAccess::RewriteSharingNothing, &only), OpenResult::Opened);
  EXPECT_EQ(file.owner(), "");
  ASSERT_TRUE(file.close());
  EXPECT_EQ(testing::readBytes(path), "");
  EXPECT_EQ(listsSet, 0);
}

// An existing file of the user's gets the protected list through its handle; a file made by
// the open has it from the start and is not set again.
TEST_F(PrivateOpenSeen, TheUsersExistingFileGetsTheProtectedList) {
  statedOwner = account;
  testing::writeBytes(path, "earlier answer\r\n");
  FileHandle existing;
  ASSERT_EQ(existing.open(path, FileAccess::RewriteSharingNothing, &only), OpenResult::Opened)
      << existing.lastError();
  ASSERT_TRUE(existing.close());
  EXPECT_EQ(listsSet, 1);
  EXPECT_EQ(setWhat, static_cast<SECURITY_INFORMATION>(DACL_SECURITY_INFORMATION |
                                                       PROTECTED_DACL_SECURITY_INFORMATION));
  EXPECT_EQ(setEntries, 3);
  EXPECT_EQ(testing::readBytes(path), "");

  std::string fresh = temp.at("plomir_8.txt");
  FileHandle made;
  ASSERT_EQ(made.open(fresh, FileAccess::RewriteSharingNothing, &only), OpenResult::Opened);
  EXPECT_EQ(listsSet, 1);
}

}  // namespace
}  // namespace plomir::platform
