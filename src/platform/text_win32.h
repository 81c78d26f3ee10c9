// Conversions between the system's wide characters and the relay's byte strings (Windows).
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace plomir::platform {

// What a text became in an 8-bit code page.
struct NarrowText {
  std::string bytes;
  bool converted = true;         // false: the system refused the conversion
  bool usedDefaultChar = false;  // a character the code page lacks became its default character
};

// How WideCharToMultiByte is called for `codePage`. A single-byte code page turns what it lacks
// into its default character and says so, never into a lookalike (best fit would make "Ł" an
// "L" and a fullwidth quote a real one). UTF-8 (65001) refuses both arguments, so it gets
// neither and fails on text that is not valid UTF-16 instead.
struct NarrowingMode {
  DWORD flags;
  bool reportsDefaultChar;
};
NarrowingMode narrowingModeFor(UINT codePage);

NarrowText narrowTo(std::wstring_view text, UINT codePage);

// To the ANSI code page, by the rule above.
NarrowText ansiFromWide(std::wstring_view text);

// From the ANSI code page, as every path of the relay is held; none when the system refuses.
std::optional<std::wstring> wideFromAnsi(std::string_view text);

std::string utf8FromWide(std::wstring_view text);
std::wstring wideFromUtf8(std::string_view text);

}  // namespace plomir::platform
