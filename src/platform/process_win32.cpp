// winsock2.h brings windows.h in the order the two need.
#include <winsock2.h>

#include "src/platform/command_line.h"
#include "src/platform/failure.h"
#include "src/platform/process.h"
#include "src/platform/text_win32.h"

namespace plomir::platform {

std::string currentFolder() {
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
  return ansiFromWide(folder);
}

// Windows hands the process its whole command line; the relay splits it by its own rules.
std::string userIdArgument(int, char**) {
  return argumentAfterProgramName(::GetCommandLineA());
}

char pathSeparator() {
  return '\\';
}

std::string driveRoot() {
  return "C:";
}

std::optional<std::string> environmentVariable(const char* name) {
  std::wstring wideName = wideFromUtf8(name);
  DWORD needed = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring value(needed, L'\0');
  DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), needed);
  if (length == 0 || length >= needed) return std::string();
  value.resize(length);
  return utf8FromWide(value);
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
  return ansiFromWide(message);
}

bool startSystemLibraries() {
  WSADATA data;
  return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

}  // namespace plomir::platform
