// What Wine never shows of the Event Log, through a fake of advapi32's table: the whole message
// id with its severity bits (without them Event Viewer finds no text), the type, the category
// and the strings as ReportEventW gets them; a source or a write the system refuses; and the
// registered message file as RegGetValueW gives it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/platform/event_log.h"
#include "src/platform/system_calls_win32.h"
#include "src/platform/text_win32.h"

namespace plomir::platform {
namespace {

// What the fake states and saw; one test at a time.
bool sourceRefused = false;
bool reportRefused = false;
int deregistered = 0;
WORD reportedType = 0;
WORD reportedCategory = 0;
DWORD reportedId = 0;
std::vector<std::wstring> reportedStrings;
std::wstring registeredName;
const wchar_t* registeredFile = nullptr;  // none: the source is not registered

HANDLE WINAPI fakeRegister(LPCWSTR, LPCWSTR name) {
  registeredName = name;
  if (sourceRefused) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return reinterpret_cast<HANDLE>(7);
}

BOOL WINAPI fakeReport(HANDLE, WORD type, WORD category, DWORD id, PSID, WORD count, DWORD,
                       LPCWSTR* strings, LPVOID) {
  reportedType = type;
  reportedCategory = category;
  reportedId = id;
  reportedStrings.assign(strings, strings + count);
  if (reportRefused) {
    ::SetLastError(ERROR_LOG_FILE_FULL);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI fakeDeregister(HANDLE) {
  ++deregistered;
  return TRUE;
}

LSTATUS WINAPI fakeReadValue(HKEY, LPCWSTR, LPCWSTR, DWORD, LPDWORD, PVOID data, LPDWORD size) {
  if (registeredFile == nullptr) return ERROR_FILE_NOT_FOUND;
  std::wstring file = registeredFile;
  std::memcpy(data, file.c_str(), (file.size() + 1) * sizeof(wchar_t));
  *size = static_cast<DWORD>((file.size() + 1) * sizeof(wchar_t));
  return ERROR_SUCCESS;
}

class EventLogSeen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(securityCalls(), nullptr);
    fake = systemCalls();
    fake.security.registerSource = fakeRegister;
    fake.security.report = fakeReport;
    fake.security.deregisterSource = fakeDeregister;
    fake.security.readValue = fakeReadValue;
    replaceSystemCalls(&fake);
    sourceRefused = reportRefused = false;
    deregistered = 0;
    registeredFile = nullptr;
  }
  void TearDown() override { replaceSystemCalls(nullptr); }

  SystemCalls fake;
};

TEST_F(EventLogSeen, AWarningAndAnErrorCarryTheirSeverityBitsTypeAndStrings) {
  EventWrite warning =
      writeEvent(1005, false, 1, {"SEM CONEXAO COM SERVIDOR", "host", "Jo\xC3\xA3o"});
  EXPECT_TRUE(warning.written);
  EXPECT_EQ(registeredName, L"Plomir Relay");
  EXPECT_EQ(reportedId, 0x800003EDu);
  EXPECT_EQ(reportedType, EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(reportedCategory, 1);
  EXPECT_EQ(reportedStrings,
            (std::vector<std::wstring>{L"SEM CONEXAO COM SERVIDOR", L"host", L"Jo\u00E3o"}));
  EventWrite error = writeEvent(2001, true, 2, {"log-open"});
  EXPECT_TRUE(error.written);
  EXPECT_EQ(reportedId, 0xC00007D1u);
  EXPECT_EQ(reportedType, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(deregistered, 2);
}

TEST_F(EventLogSeen, ARefusedSourceOrWriteGivesTheSystemsCode) {
  sourceRefused = true;
  EventWrite refused = writeEvent(1002, false, 1, {});
  EXPECT_FALSE(refused.written);
  EXPECT_EQ(refused.code, ERROR_ACCESS_DENIED);
  EXPECT_EQ(deregistered, 0);
  sourceRefused = false;
  reportRefused = true;
  EventWrite full = writeEvent(1002, false, 1, {});
  EXPECT_FALSE(full.written);
  EXPECT_EQ(full.code, ERROR_LOG_FILE_FULL);
  EXPECT_EQ(deregistered, 1);
}

TEST_F(EventLogSeen, TheRegisteredMessageFileIsReadAsTheSystemGivesIt) {
  EXPECT_FALSE(eventSourceFile().messageFile);
  registeredFile = L"C:\\Program Files\\Plomir\\plomir-relay.exe";
  EXPECT_EQ(eventSourceFile().messageFile, "C:\\Program Files\\Plomir\\plomir-relay.exe");
}

}  // namespace
}  // namespace plomir::platform
