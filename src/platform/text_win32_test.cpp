#include "src/platform/text_win32.h"

#include <gtest/gtest.h>

#include "src/platform/process.h"

namespace plomir::platform {
namespace {

// Wine accepts arguments that Windows refuses, so only this test shows the UTF-8 choice.
TEST(NarrowingMode, NeverBestFitAndNoDefaultCharArgumentsForUtf8) {
  for (UINT codePage : {1252u, 1250u, 437u, 850u}) {
    EXPECT_EQ(narrowingModeFor(codePage).flags, static_cast<DWORD>(WC_NO_BEST_FIT_CHARS));
    EXPECT_TRUE(narrowingModeFor(codePage).reportsDefaultChar);
  }
  EXPECT_EQ(narrowingModeFor(CP_UTF8).flags, static_cast<DWORD>(WC_ERR_INVALID_CHARS));
  EXPECT_FALSE(narrowingModeFor(CP_UTF8).reportsDefaultChar);
}

TEST(NarrowTo, GivesTheDefaultCharacterNeverALookalike) {
  struct Case {
    std::wstring text;
    std::string bytes;
    bool usedDefaultChar;
  };
  for (const Case& c : {
           Case{L"jo\u00e3o", "jo\xe3o", false},
           Case{L"Micha\u0142", "Micha?", true},
           Case{L"\u0141\u00f3d\u017a",
                "?\xf3"
                "d?",
                true},
           Case{L"\uff02\uff3c\uff11", "???", true},
           Case{L"e\u0301", "e?", true},
       }) {
    NarrowText narrowed = narrowTo(c.text, 1252);
    EXPECT_TRUE(narrowed.converted);
    EXPECT_EQ(narrowed.bytes, c.bytes);
    EXPECT_EQ(narrowed.usedDefaultChar, c.usedDefaultChar) << c.bytes;
  }
}

TEST(NarrowTo, Utf8FailsOnALoneSurrogateInsteadOfGivingAnEmptyText) {
  EXPECT_EQ(narrowTo(L"Micha\u0142", CP_UTF8).bytes, "Micha\xc5\x82");
  NarrowText broken = narrowTo(std::wstring(L"a") + wchar_t(0xD800) + L"b", CP_UTF8);
  EXPECT_FALSE(broken.converted);
}

// The form every file call gets, so that no base folder meets the 260-character limit. The
// system's own normalisation is done before the prefix turns it off; a last part keeps its
// trailing spaces and dots, which a plain path's last part would lose.
TEST(LongPathForm, NormalisesAsTheSystemWouldThenPrefixes) {
  struct Case {
    std::wstring path;
    std::wstring form;
  };
  std::wstring deep = L"C:\\" + std::wstring(300, L'a') + L"\\Log";
  for (const Case& c : {
           Case{L"C:\\Apps\\Log\\Plomir", L"\\\\?\\C:\\Apps\\Log\\Plomir"},
           Case{L"C:\\x\\Apps ", L"\\\\?\\C:\\x\\Apps "},
           // A single trailing period goes wherever the part stands: the system's own rule.
           Case{L"C:\\x\\Apps.", L"\\\\?\\C:\\x\\Apps"},
           Case{L"C:\\x\\Apps. .", L"\\\\?\\C:\\x\\Apps. "},
           Case{L"C:\\x\\Apps \\Log", L"\\\\?\\C:\\x\\Apps \\Log"},
           Case{L"C:\\\\Log\\Plomir", L"\\\\?\\C:\\Log\\Plomir"},
           Case{L"C:/Apps/Log", L"\\\\?\\C:\\Apps\\Log"},
           Case{L"C:\\", L"\\\\?\\C:\\"},
           Case{L"C:\\Apps\\", L"\\\\?\\C:\\Apps\\"},
           Case{L"\\\\srv\\share\\Log", L"\\\\?\\UNC\\srv\\share\\Log"},
           Case{L"\\\\?\\C:\\\\Log", L"\\\\?\\C:\\\\Log"},
           Case{L"\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\Log",
                L"\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\Log"},
           Case{L"relative\\file", L"relative\\file"},
           Case{L"", L""},
           Case{deep, L"\\\\?\\" + deep},
       }) {
    EXPECT_TRUE(longPathForm(c.path) == c.form)
        << utf8FromWide(c.path) << " gave " << utf8FromWide(longPathForm(c.path));
  }
}

// A temporary folder that code page 1252 cannot name ("ł") would lose a settings failure's
// trace: its short name stands in when that one can be named, else the system's folder.
TEST(NameableTemporaryFolder, FallsBackToTheShortNameThenTheSystemsFolder) {
  auto system = [] { return std::wstring(L"C:\\Windows\\Temp"); };
  auto shortOf = [](std::wstring name) { return [name](const std::wstring&) { return name; }; };
  struct Case {
    std::wstring path;
    std::wstring shortName;
    std::string folder;
    std::string from;
  };
  for (const Case& c : {
           Case{L"C:\\Temp\\", L"", "C:\\Temp", ""},
           Case{L"C:\\tmp-\u0142\\", L"C:\\TMP-~1\\", "C:\\TMP-~1", "short-name"},
           // 8.3 names switched off: the system gives the long name back, or none.
           Case{L"C:\\tmp-\u0142\\", L"C:\\tmp-\u0142\\", "C:\\Windows\\Temp", "system"},
           Case{L"C:\\tmp-\u0142\\", L"", "C:\\Windows\\Temp", "system"},
           Case{L"C:\\", L"", "C:\\", ""},
       }) {
    TemporaryFolder folder = nameableTemporaryFolder(c.path, 1252, shortOf(c.shortName), system);
    EXPECT_EQ(folder.path, c.folder);
    EXPECT_EQ(folder.from, c.from);
  }
}

}  // namespace
}  // namespace plomir::platform
