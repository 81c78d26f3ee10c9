/*
 * Converts text between UTF-16 and 8-bit code pages, asking the system for the size first and
 * filling a buffer of that size second, and puts absolute paths into their prefixed form. An ANSI
 * path runs through systemPath: widened first, then normalised by GetFullPathNameW, and prefixed
 * last, because the prefix ends normalisation. The temporary folder goes the other way, from wide
 * to bytes, and the first candidate that narrows without loss wins.
 */
#include "src/platform/text_win32.h"

#include "src/platform/process.h"

namespace plomir::platform {
namespace {

// Empty text returns early because the system call refuses a length of zero, which would read as a
// failed conversion. With no flags passed, malformed UTF-8 is replaced by U+FFFD rather than
// refused.
std::optional<std::wstring> widened(std::string_view text, UINT codePage) {
  if (text.empty()) return std::wstring();
  int length = static_cast<int>(text.size());
  int size = ::MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring result(static_cast<std::size_t>(size), L'\0');
  if (::MultiByteToWideChar(codePage, 0, text.data(), length, result.data(), size) != size)
    return std::nullopt;
  return result;
}

}  // namespace

NarrowingMode narrowingModeFor(UINT codePage) {
  if (codePage == CP_UTF8) return {WC_ERR_INVALID_CHARS, false};
  return {WC_NO_BEST_FIT_CHARS, true};
}

NarrowText narrowTo(std::wstring_view text, UINT codePage) {
  NarrowText result;
  if (text.empty()) return result;
  NarrowingMode mode = narrowingModeFor(codePage);
  int length = static_cast<int>(text.size());
  BOOL usedDefault = FALSE;
  BOOL* reportDefault = mode.reportsDefaultChar ? &usedDefault : nullptr;
  int size = ::WideCharToMultiByte(codePage, mode.flags, text.data(), length, nullptr, 0, nullptr,
                                   reportDefault);
  // Empty text has already returned, so a size of zero can only mean a refusal, such as a lone
  // surrogate under CP_UTF8.
  if (size <= 0) {
    result.converted = false;
    return result;
  }
  result.bytes.resize(static_cast<std::size_t>(size));
  if (::WideCharToMultiByte(codePage, mode.flags, text.data(), length, result.bytes.data(), size,
                            nullptr, reportDefault) != size) {
    result.bytes.clear();
    result.converted = false;
  }
  result.usedDefaultChar = usedDefault != FALSE;
  return result;
}

NarrowText ansiFromWide(std::wstring_view text) {
  return narrowTo(text, ::GetACP());
}

std::optional<std::wstring> wideFromAnsi(std::string_view text) {
  return widened(text, CP_ACP);
}

// The converted flag is dropped here: text with a lone surrogate comes back as an empty string,
// the same as empty input.
std::string utf8FromWide(std::wstring_view text) {
  return narrowTo(text, CP_UTF8).bytes;
}

std::wstring wideFromUtf8(std::string_view text) {
  return widened(text, CP_UTF8).value_or(std::wstring());
}

namespace {

bool isSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// What GetFullPathNameW does to the relay's paths, for one it refuses: the relay's paths are
// already absolute, so only separators change.
std::wstring foldedSeparators(std::wstring_view path) {
  std::wstring folded;
  for (std::size_t i = 0; i < path.size(); ++i) {
    bool separator = isSeparator(path[i]);
    // The test i > 1 spares a pair at the very start, which marks a network path: "\\srv//Log"
    // folds to "\\srv\Log".
    if (separator && i > 1 && isSeparator(path[i - 1])) continue;
    folded += separator ? L'\\' : path[i];
  }
  return folded;
}

std::wstring fullPath(const std::wstring& path) {
  DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  DWORD got = size == 0 ? 0 : ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  // The sizing call counts the terminating null and the filling call does not: "C:\Log\" gives 8,
  // then 7. A second result that is not below the first therefore means the path did not fit, and
  // the buffer is not used.
  if (got == 0 || got >= size) return foldedSeparators(path);
  full.resize(got);
  return full;
}

}  // namespace

std::wstring longPathForm(std::wstring_view path) {
  if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) return std::wstring(path);
  bool driveAbsolute = path.size() >= 3 && path[1] == L':' && isSeparator(path[2]);
  bool network = path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
  if (!driveAbsolute && !network) return std::wstring(path);
  // Asked with a separator after it, the last part is not a last part, and keeps its trailing
  // spaces and dots.
  bool endsWithSeparator = isSeparator(path.back());
  std::wstring full = fullPath(std::wstring(path) + (endsWithSeparator ? L"" : L"\\"));
  // Takes off the separator added for the call, but not from a root: "C:\." is asked as "C:\.\"
  // and comes back as "C:\", three characters long, whose separator must stay.
  if (!endsWithSeparator && full.size() > 3 && full.back() == L'\\') full.pop_back();
  // "//?/C:/x" passes the first check, which knows backslashes only, and comes back as "\\?\C:\x";
  // without this line it would be taken for a network path and prefixed again.
  if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::optional<std::wstring> systemPath(std::string_view path) {
  std::optional<std::wstring> wide = wideFromAnsi(path);
  if (!wide) return std::nullopt;
  return longPathForm(*wide);
}

}  // namespace plomir::platform

namespace plomir::platform {

TemporaryFolder nameableTemporaryFolder(
    std::wstring path, UINT codePage,
    const std::function<std::wstring(const std::wstring&)>& shortName,
    const std::function<std::wstring()>& systemFolder) {
  // The emptiness test is needed beside the flags, since narrowTo reports empty text as converted.
  // The size test keeps the separator of a root such as "C:\".
  auto nameable = [codePage](std::wstring candidate) -> std::optional<std::string> {
    if (candidate.size() > 3 && candidate.back() == L'\\') candidate.pop_back();
    NarrowText narrow = narrowTo(candidate, codePage);
    if (candidate.empty() || !narrow.converted || narrow.usedDefaultChar) return std::nullopt;
    return narrow.bytes;
  };
  if (std::optional<std::string> folder = nameable(path)) return {*folder, ""};
  if (std::optional<std::string> folder = nameable(shortName(path))) return {*folder, "short-name"};
  return {nameable(systemFolder()).value_or("C:\\Windows\\Temp"), "system"};
}

}  // namespace plomir::platform
