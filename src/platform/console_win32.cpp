/*
 * Takes the arguments from the process's own UTF-16 command line, ignoring those passed in, and
 * turns them into the ANSI code page the relay works in. Folders and output go the other way, back
 * to UTF-16 for the system's wide calls.
 */
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include "src/platform/console.h"
#include "src/platform/text_win32.h"

namespace plomir::platform {

std::vector<Argument> programArguments(int, char**) {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<Argument> arguments;
  // When the split fails, words is null: the list stays empty, and LocalFree ignores the null.
  for (int i = 1; words != nullptr && i < count; ++i) {
    NarrowText text = ansiFromWide(words[i]);
    arguments.push_back({text.bytes, !text.converted || text.usedDefaultChar});
  }
  ::LocalFree(words);
  return arguments;
}

bool enterFolder(const std::string& folder) {
  // The plain form, never "\\?\": Windows would keep that prefix in the working folder,
  // which a caller's relay never sees.
  std::optional<std::wstring> wide = wideFromAnsi(folder);
  return wide && ::SetCurrentDirectoryW(wide->c_str()) != 0;
}

bool writeToConsole(std::string_view text) {
  HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == INVALID_HANDLE_VALUE || output == nullptr) return false;
  std::wstring wide = wideFromAnsi(text).value_or(L"");
  DWORD mode = 0;
  // Succeeds only for a console, which takes UTF-16; a file or a pipe gets UTF-8 bytes below.
  if (::GetConsoleMode(output, &mode)) {
    DWORD written = 0;
    return ::WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written,
                           nullptr) != 0;
  }
  std::string utf8 = utf8FromWide(wide);
  DWORD written = 0;
  return ::WriteFile(output, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr) &&
         written == utf8.size();
}

}  // namespace plomir::platform
