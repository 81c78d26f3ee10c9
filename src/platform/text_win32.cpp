#include "src/platform/text_win32.h"

namespace plomir::platform {
namespace {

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

std::string utf8FromWide(std::wstring_view text) {
  return narrowTo(text, CP_UTF8).bytes;
}

std::wstring wideFromUtf8(std::string_view text) {
  return widened(text, CP_UTF8).value_or(std::wstring());
}

}  // namespace plomir::platform
