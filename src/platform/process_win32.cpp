// winsock2.h brings windows.h in the order the two need.
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <winsock2.h>

#include <csignal>
#include <exception>

#include "src/base/failure.h"
#include "src/platform/command_line.h"
#include "src/platform/process.h"
#include "src/platform/stored_case.h"
#include "src/platform/text_win32.h"

// mingw-w64's werapi.h does not compile on its own and lacks the flag; the declaration and the
// flag's value are Windows's own (kernel32, Windows Vista on).
extern "C" HRESULT WINAPI WerSetFlags(DWORD flags);

namespace plomir::platform {
namespace {

std::optional<std::wstring> storedName(std::wstring_view prefix) {
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(std::wstring(prefix).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return std::nullopt;
  ::FindClose(search);
  return std::wstring(found.cFileName);
}

// What a crash, an abort or a terminate ends the process with; set once at the start.
int crashStatus = 1;

constexpr DWORD WerFaultReportingNoUi = 0x20;  // WER_FAULT_REPORTING_NO_UI
// Stack kept back for the filter to run on after a stack overflow.
constexpr ULONG StackGuaranteeBytes = 64 * 1024;

// Every crash path ends here. ExitProcess (which _exit calls) would detach DLLs and clean the
// C runtime up in a state that may be corrupt, and could hang while the caller waits.
[[noreturn]] void endAfterCrash() {
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(crashStatus));
  std::abort();  // not reached: TerminateProcess on the own process does not return
}

LONG WINAPI endOnUnhandledException(EXCEPTION_POINTERS*) {
  endAfterCrash();
}

void endOnAbort(int) {
  endAfterCrash();
}

// The relay never writes to standard error, but msvcrt's abort writes its runtime-error text
// there before raising SIGABRT, and a caller that redirects it would read that. Both the
// runtime's descriptor 2 and the system's handle are pointed at nothing.
void silenceStandardError() {
  int nothing = ::_open("NUL", _O_WRONLY);
  if (nothing >= 0) {
    ::_dup2(nothing, 2);
    ::_close(nothing);
  }
  ::SetStdHandle(STD_ERROR_HANDLE, nullptr);
}

bool sameIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

WorkingFolder currentFolder() {
  std::wstring folder;
  DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
  while (needed > folder.size()) {
    folder.resize(needed);
    needed = ::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
    if (needed == 0)
      throw RunFailure(FailureKind::WorkingFolder, "", static_cast<int>(::GetLastError()),
                       "The working folder cannot be read");
  }
  folder.resize(needed);
  // The layout rule reads the folder's names as they are stored; GetCurrentDirectoryW gives
  // them as the caller spelled them ("ORBELANTA" would choose the shared layout).
  std::wstring stored = inStoredCase(std::wstring_view(folder), storedName, sameIgnoringCase);
  // A character the code page lacks becomes its default character, as the folder rules want;
  // only a refused conversion is a failure.
  NarrowText narrowed = ansiFromWide(stored);
  if (!narrowed.converted)
    throw RunFailure(FailureKind::WorkingFolder, utf8FromWide(stored),
                     static_cast<int>(::GetLastError()), "The working folder cannot be converted");
  // For the trace: the system's own text, losslessly, whenever the folder used differs from it.
  bool differs = stored != folder || narrowed.usedDefaultChar;
  return {narrowed.bytes, differs ? utf8FromWide(folder) : ""};
}

// Windows hands the process its whole command line; the relay splits it by its own rules, in
// UTF-16, before any conversion: GetCommandLineA would already have turned characters the code
// page lacks into lookalikes ("Michał" into "Michal", another user's files).
Argument userIdArgument(int, char**) {
  std::wstring argument = argumentAfterProgramName(std::wstring_view(::GetCommandLineW()));
  NarrowText id = ansiFromWide(argument);
  if (!id.converted || id.usedDefaultChar) return {"", true};
  return {id.bytes};
}

long processId() {
  return static_cast<long>(::GetCurrentProcessId());
}

namespace {

// The 8.3 form of a path; empty when the system gives none.
std::wstring shortPathName(const std::wstring& path) {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetShortPathNameW(path.c_str(), name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return L"";
    if (length < name.size()) return name.substr(0, length);
    name.resize(length);  // the size it needs, with its terminating null
  }
}

std::wstring systemTemporaryFolder() {
  wchar_t folder[MAX_PATH + 1];
  UINT length = ::GetWindowsDirectoryW(folder, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return L"C:\\Windows\\Temp";
  return std::wstring(folder, length) + L"\\Temp";
}

}  // namespace

TemporaryFolder temporaryFolder() {
  wchar_t folder[MAX_PATH + 2];
  DWORD length = ::GetTempPathW(MAX_PATH + 2, folder);
  std::wstring path =
      length == 0 || length > MAX_PATH + 1 ? systemTemporaryFolder() : std::wstring(folder, length);
  return nameableTemporaryFolder(path, ::GetACP(), shortPathName, systemTemporaryFolder);
}

LeadBytes codePageLeadBytes() {
  LeadBytes lead;
  CPINFO info;
  if (!::GetCPInfo(CP_ACP, &info)) return lead;
  // Pairs of first and last byte of each range, ended by a pair of zeros.
  for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2)
    for (int b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) lead.set(b);
  return lead;
}

char pathSeparator() {
  return '\\';
}

std::string driveRoot() {
  return "C:";
}

std::optional<std::string> environmentVariable(std::string_view name) {
  std::wstring wideName = wideFromUtf8(name);
  DWORD needed = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring value(needed, L'\0');
  DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), needed);
  if (length == 0 || length >= needed) return std::string();
  value.resize(length);
  return utf8FromWide(value);
}

BesideProgram fileBesideProgram(std::string_view name) {
  std::wstring program(MAX_PATH, L'\0');
  for (;;) {
    DWORD length =
        ::GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (length == 0) return {};
    // A path that fills the buffer was cut short (Windows 10 and 11 say so only by the size).
    if (length < program.size()) {
      program.resize(length);
      break;
    }
    program.resize(program.size() * 2);
  }
  std::wstring file = program.substr(0, program.rfind(L'\\') + 1) + wideFromUtf8(name);
  NarrowText narrowed = ansiFromWide(file);
  if (narrowed.converted && !narrowed.usedDefaultChar) return {narrowed.bytes};
  return {"", ::GetFileAttributesW(longPathForm(file).c_str()) != INVALID_FILE_ATTRIBUTES};
}

std::string pathFromEnvironment(std::string_view text) {
  NarrowText narrowed = ansiFromWide(wideFromUtf8(text));
  return narrowed.converted && !narrowed.usedDefaultChar ? narrowed.bytes : "";
}

std::string systemErrorText(int code) {
  wchar_t* text = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text != nullptr ? text : L"", length);
  ::LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r'))
    message.pop_back();
  return ansiFromWide(message).bytes;
}

bool prepareProcess(int status) {
  crashStatus = status;
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  // The error mode alone does not keep Windows Error Reporting's window away. Both calls only
  // soften a crash, so a refusal is no reason to stop.
  ::WerSetFlags(WerFaultReportingNoUi);
  ULONG guarantee = StackGuaranteeBytes;
  ::SetThreadStackGuarantee(&guarantee);
  // msvcrt has no _set_abort_behavior; this keeps abort's message off any window, and the
  // message itself goes nowhere.
  ::_set_error_mode(_OUT_TO_STDERR);
  silenceStandardError();
  ::SetUnhandledExceptionFilter(endOnUnhandledException);
  std::set_terminate(endAfterCrash);
  std::signal(SIGABRT, endOnAbort);
  WSADATA data;
  return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

}  // namespace plomir::platform
