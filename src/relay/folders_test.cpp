/*
 * Checks the path rules with literal Windows and POSIX paths, then the making of the log folder on
 * a real temporary folder. The text functions take the separator and drive root as arguments, so
 * both styles are tested on one machine. Several tests feed the result of deriveBaseFolder into
 * the next function, as the expected values hold only for a base folder and not for a working
 * folder.
 */
#include "src/relay/folders.h"

#include <gtest/gtest.h>

#include "src/platform/files.h"
#include "tests/support/temp_folder.h"

namespace plomir {
namespace {

using testing::TempFolder;

TEST(LastSeparatorRule, DropsTheLastComponent) {
  struct Case {
    const char* workingFolder;
    const char* baseFolder;
  };
  // The rows cover the edges of the cut: a drive or POSIX root keeps its separator, a trailing
  // separator is all that "D:\a\b\" loses, a share gives its server, and a bare name gives an
  // empty base.
  for (const Case& c : {
           Case{"C:\\Orbelanta\\Plomir", "C:\\Orbelanta"},
           Case{"C:\\Apps\\Relay", "C:\\Apps"},
           Case{"C:\\Relay", "C:\\"},
           Case{"C:\\", "C:\\"},
           Case{"\\\\server\\share\\Relay", "\\\\server\\share"},
           Case{"\\\\server\\share", "\\\\server"},
           Case{"D:\\a\\b\\", "D:\\a\\b"},
           Case{"", ""},
           Case{"/home/ana/relay", "/home/ana"},
           Case{"/relay", "/"},
           Case{"/", "/"},
           Case{"C:/mixed\\forms/x", "C:/mixed\\forms"},
           Case{"relay", ""},
       }) {
    EXPECT_EQ(deriveBaseFolder(c.workingFolder), c.baseFolder) << c.workingFolder;
  }
}

TEST(ContainsWord, IsCaseSensitiveAndFindsTheWordAnywhere) {
  EXPECT_TRUE(containsWord("C:\\Orbelanta", "Orbelanta"));
  EXPECT_TRUE(containsWord("D:\\Apps\\Orbelanta2", "Orbelanta"));
  EXPECT_TRUE(containsWord("xOrbelanta", "Orbelanta"));
  EXPECT_FALSE(containsWord("C:\\orbelanta", "Orbelanta"));
  EXPECT_FALSE(containsWord("C:\\ORBELANTA", "Orbelanta"));
  EXPECT_FALSE(containsWord("Orbelant", "Orbelanta"));
  EXPECT_FALSE(containsWord("", "Orbelanta"));
}

// The word must survive the cut: "C:\Orbelanta\Plomir" becomes "C:\Orbelanta" and matches, while
// "C:\Orbelanta" becomes "C:\" and does not.
TEST(ChooseLayout, PerUserOnlyWhenTheBaseFolderHoldsTheWord) {
  EXPECT_EQ(chooseLayout(deriveBaseFolder("C:\\Orbelanta\\Plomir")), Layout::PerUserLayout);
  EXPECT_EQ(chooseLayout(deriveBaseFolder("C:\\Orbelanta")), Layout::SharedLayout);
  EXPECT_EQ(chooseLayout("D:\\Apps\\Orbelanta2"), Layout::PerUserLayout);
}

TEST(MakeDateStamp, GivesDayMonthYearAsSixDigits) {
  EXPECT_EQ(makeDateStamp({.year = 2017, .month = 1, .day = 5}), "050117");
  EXPECT_EQ(makeDateStamp({.year = 2009, .month = 12, .day = 31}), "311209");
  // The year 2000 leaves 0 after the remainder by 100 and must still give two digits.
  EXPECT_EQ(makeDateStamp({.year = 2000, .month = 2, .day = 29}), "290200");
}

TEST(ReadUserId, KeepsTheArgumentButRefusesPathCharacters) {
  EXPECT_EQ(readUserId("17"), "17");
  EXPECT_EQ(readUserId(" 7 "), " 7 ");
  // Bytes outside ASCII pass unchanged; only the separators and the colon are refused.
  EXPECT_EQ(readUserId("jo\xc3\xa3o"), "jo\xc3\xa3o");
  EXPECT_EQ(readUserId(""), "");
  for (const char* escaping : {"..\\x", "../x", "C:x", "a/b", "\\"})
    EXPECT_EQ(readUserId(escaping), "") << escaping;
}

TEST(LocateFiles, ComposesTheFixedPathsOnWindows) {
  // A default PathStyle has the backslash and the C: drive, as the expected paths show. The blanks
  // around the 7 must reach the file name.
  PathStyle windows;
  FileLocations perUser = locateFiles(Layout::PerUserLayout, " 7 ", windows);
  EXPECT_EQ(perUser.commandFile, "C:\\Orbelanta\\Utilitarios\\Ponte\\Integracao\\plomir_ 7 .txt");
  EXPECT_EQ(perUser.responseFile,
            "C:\\Orbelanta\\Utilitarios\\Ponte\\Integracao\\retorno_plomir_ 7 .txt");
  FileLocations shared = locateFiles(Layout::SharedLayout, "", windows);
  EXPECT_EQ(shared.commandFile, "C:\\Gavrusel\\Server\\Integracao\\plomir.txt");
  EXPECT_EQ(shared.responseFile, "C:\\Gavrusel\\Server\\Integracao\\retorno_plomir.txt");
}

TEST(LocateFiles, PutsTheFixedPathsUnderTheDriveRootOnLinux) {
  FileLocations shared = locateFiles(Layout::SharedLayout, "", PathStyle{'/', "/srv/c"});
  EXPECT_EQ(shared.commandFile, "/srv/c/Gavrusel/Server/Integracao/plomir.txt");
  // An empty drive root still gives an absolute path, since a separator goes before each piece.
  FileLocations perUser = locateFiles(Layout::PerUserLayout, "17", PathStyle{'/', ""});
  EXPECT_EQ(perUser.responseFile, "/Orbelanta/Utilitarios/Ponte/Integracao/retorno_plomir_17.txt");
}

TEST(ComposeLogLocation, JoinsThePiecesAsTheyAre) {
  // On Windows a base folder that ends in a separator, as a drive's root does, gives two in a
  // row, which Windows reads as one.
  LogLocation atRoot = composeLogLocation("Q:\\", "050117", '\\');
  EXPECT_EQ(atRoot.logFolder, "Q:\\\\Log\\Plomir");
  EXPECT_EQ(atRoot.logFile, "Q:\\\\Log\\Plomir\\Plomir_050117.log");
}

TEST(ComposeLogLocation, APosixRootBaseGetsNoSecondSeparator) {
  struct Case {
    const char* base;
    const char* logFolder;
  };
  for (const Case& c : {Case{"/", "/Log/Plomir"}, Case{"/srv", "/srv/Log/Plomir"},
                        Case{"/srv/apps", "/srv/apps/Log/Plomir"}}) {
    LogLocation log = composeLogLocation(c.base, "050117", '/');
    EXPECT_EQ(log.logFolder, c.logFolder) << c.base;
    EXPECT_EQ(log.logFile, std::string(c.logFolder) + "/Plomir_050117.log") << c.base;
  }
  // The whole way for a relay directly under the root: "/Relay" gives the base "/", and the log
  // folder must not start with "//".
  EXPECT_EQ(composeLogLocation(deriveBaseFolder("/Relay"), "050117", '/').logFolder, "/Log/Plomir");
}

// None of the three folders exists yet, so each level has to be made before the next.
TEST(CreateLogFolder, CreatesEveryMissingFolder) {
  TempFolder temp;
  std::string folder = temp.at("Orbelanta/Log/Plomir");
  createLogFolder(folder);
  EXPECT_EQ(platform::pathKind(folder), platform::PathKind::Folder);
}

// The file at base/Log is not a folder, so making one there is tried and fails. The call must
// return without throwing, try nothing deeper and leave the file in place.
TEST(CreateLogFolder, StopsQuietlyAtAFolderItCannotCreate) {
  TempFolder temp;
  testing::writeBytes(temp.path() / "base" / "Log", "a file where a folder belongs");
  createLogFolder(temp.at("base/Log/Plomir"));
  EXPECT_EQ(platform::pathKind(temp.at("base/Log/Plomir")), platform::PathKind::Missing);
  EXPECT_EQ(platform::pathKind(temp.at("base/Log")), platform::PathKind::File);
}

}  // namespace
}  // namespace plomir
