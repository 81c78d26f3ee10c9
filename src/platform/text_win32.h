// Conversions between the system's wide characters and the relay's byte strings (Windows).
#pragma once

#include <windows.h>

#include <functional>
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

// The "\\?\" (or "\\?\UNC\") form of a path, which no call limits to 260 characters whether
// or not long paths are switched on. That form turns the system's own normalisation off, so it
// is done first: "/" becomes "\", doubled separators fold, and the last part keeps its
// trailing spaces (the system strips trailing spaces and dots from a last part only, and the
// relay's folders are made one by one as last parts); a single trailing period goes wherever
// it stands, by the system's own rule. A path already in a "\\?\" or "\\.\" form, or one that
// is neither on a drive nor on a network share, stays as it is.
std::wstring longPathForm(std::wstring_view path);

// The temporary folder `path` in `codePage`, without a separator at its end (unless a root);
// when the code page cannot hold it, its short name, else the system's folder (see
// process.h's TemporaryFolder).
struct TemporaryFolder;
TemporaryFolder nameableTemporaryFolder(
    std::wstring path, UINT codePage,
    const std::function<std::wstring(const std::wstring&)>& shortName,
    const std::function<std::wstring()>& systemFolder);

// An ANSI path as the file calls take it: widened, then in its long form.
std::optional<std::wstring> systemPath(std::string_view path);

}  // namespace plomir::platform
