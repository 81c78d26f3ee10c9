#include "src/platform/event_log.h"
#include "src/platform/system_calls_win32.h"
#include "src/platform/text_win32.h"

namespace plomir::platform {
namespace {

// The message table's ids carry the severity in their top bits (its .mc file's Severity), and
// ReportEventW must be given the whole id for Event Viewer to find the text.
constexpr DWORD WarningBits = 0x80000000;
constexpr DWORD ErrorBits = 0xC0000000;

std::wstring sourceName() {
  return wideFromUtf8(EventSource);
}

}  // namespace

EventWrite writeEvent(unsigned id, bool error, unsigned category,
                      const std::vector<std::string>& strings) {
  EventWrite result;
  const SecurityCalls* calls = securityCalls();
  if (calls == nullptr) {
    result.code = ERROR_PROC_NOT_FOUND;
    return result;
  }
  HANDLE source = calls->registerSource(nullptr, sourceName().c_str());
  if (source == nullptr) {
    result.code = static_cast<int>(::GetLastError());
    return result;
  }
  std::vector<std::wstring> wide;
  for (const std::string& text : strings) wide.push_back(wideFromUtf8(text));
  std::vector<LPCWSTR> inserts;
  for (const std::wstring& text : wide) inserts.push_back(text.c_str());
  result.written =
      calls->report(source, error ? EVENTLOG_ERROR_TYPE : EVENTLOG_WARNING_TYPE,
                    static_cast<WORD>(category), (error ? ErrorBits : WarningBits) | id, nullptr,
                    static_cast<WORD>(inserts.size()), 0, inserts.data(), nullptr) != 0;
  if (!result.written) result.code = static_cast<int>(::GetLastError());
  calls->deregisterSource(source);
  return result;
}

EventSourceFile eventSourceFile() {
  EventSourceFile found;
  const SecurityCalls* calls = securityCalls();
  if (calls == nullptr) return found;
  std::wstring key = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + sourceName();
  wchar_t file[MAX_PATH * 4];
  DWORD size = sizeof file;
  // REG_EXPAND_SZ, as the MSI writes it, comes back expanded.
  if (calls->readValue(HKEY_LOCAL_MACHINE, key.c_str(), L"EventMessageFile",
                       RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ, nullptr, file, &size) == ERROR_SUCCESS)
    found.messageFile = utf8FromWide(file);
  return found;
}

}  // namespace plomir::platform
