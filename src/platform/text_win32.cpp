#include "src/platform/text_win32.h"

#include <windows.h>

namespace plomir::platform {
namespace {

std::string narrowed(std::wstring_view text, UINT codePage) {
  if (text.empty()) return {};
  int length = static_cast<int>(text.size());
  int size = ::WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(codePage, 0, text.data(), length, result.data(), size, nullptr, nullptr);
  return result;
}

std::wstring widened(std::string_view text, UINT codePage) {
  if (text.empty()) return {};
  int length = static_cast<int>(text.size());
  int size = ::MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
  std::wstring result(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(codePage, 0, text.data(), length, result.data(), size);
  return result;
}

}  // namespace

std::wstring wideFromAnsi(std::string_view text) {
  return widened(text, CP_ACP);
}

std::string ansiFromWide(std::wstring_view text) {
  return narrowed(text, CP_ACP);
}

std::string utf8FromWide(std::wstring_view text) {
  return narrowed(text, CP_UTF8);
}

std::wstring wideFromUtf8(std::string_view text) {
  return widened(text, CP_UTF8);
}

}  // namespace plomir::platform
