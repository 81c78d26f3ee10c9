// winsock2.h brings windows.h in the order the two need.
#include <winsock2.h>

#include <stdexcept>

#include "platform/command_line.h"
#include "platform/process.h"
#include "platform/text_win32.h"

namespace plomir::platform {

std::string currentFolder() {
  std::wstring folder;
  DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
  while (needed > folder.size()) {
    folder.resize(needed);
    needed = ::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
    if (needed == 0) throw std::runtime_error("The working folder cannot be read");
  }
  folder.resize(needed);
  return ansiFromWide(folder);
}

// Windows hands the process its whole command line; the relay splits it by its own rules.
std::string firstArgument(int, char**) {
  return secondArgument(::GetCommandLineA());
}

char pathSeparator() {
  return '\\';
}

std::string driveRoot() {
  return "C:";
}

bool startSystemLibraries() {
  WSADATA data;
  return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

}  // namespace plomir::platform
