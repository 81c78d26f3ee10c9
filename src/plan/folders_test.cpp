/*
 * Feeds literal paths to the functions that compose a run's locations and compares the results as
 * text, without touching the disk. The chain under test starts at the working folder: its parent
 * becomes the base folder, which gives both the log location, with the folders to make for it, and
 * the layout, which in turn picks the command and response files. Separator, drive root and lead
 * bytes are passed in, so Windows and POSIX forms can be checked side by side.
 */
#include "src/plan/folders.h"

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
  // In "C:\Apps\Relay" the scan from the end stops after the separator at 7, which is dropped
  // because a letter stands before it. In "C:\Relay" the separator at 2 follows the drive's colon
  // and stays, since "C:" alone means the drive's current folder. "/" stays because nothing stands
  // before it, and a path without separators leaves nothing.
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

// Code page 932's lead bytes: 0x81-0x9F and 0xE0-0xFC.
platform::LeadBytes shiftJisLeadBytes() {
  platform::LeadBytes lead;
  for (int b = 0x81; b <= 0x9F; ++b) lead.set(b);
  for (int b = 0xE0; b <= 0xFC; ++b) lead.set(b);
  return lead;
}

// A working folder as Windows gives it, and where the run logs and which folders it may make.
// The "\\?\" form keeps a doubled separator and does not read "UNC" by itself, so the rules read
// it for the system.
TEST(LogLocation, FollowsEachFormOfTheWorkingFolder) {
  struct Case {
    const char* workingFolder;
    const char* baseFolder;
    const char* logFolder;
    std::vector<std::string> creatable;
  };
  // "C:\\Log\Plomir", with its doubled separator, shows what is skipped: the cut at 2 ends in the
  // drive's colon and the cut at 3 in a separator, so the first folder is the cut at 7, "C:\\Log".
  // In "\\srv\share\Log\Plomir" the server and share are passed first, so cutting starts after the
  // separator at 11. With the share missing, "Log" is counted in its place and only the full path
  // remains.
  for (const Case& c : {
           Case{"\\\\?\\C:\\Relay",
                "\\\\?\\C:\\",
                "\\\\?\\C:\\Log\\Plomir",
                {"\\\\?\\C:\\Log", "\\\\?\\C:\\Log\\Plomir"}},
           Case{"\\\\?\\C:\\",
                "\\\\?\\C:\\",
                "\\\\?\\C:\\Log\\Plomir",
                {"\\\\?\\C:\\Log", "\\\\?\\C:\\Log\\Plomir"}},
           Case{"\\\\?\\c:\\relay",
                "\\\\?\\c:\\",
                "\\\\?\\c:\\Log\\Plomir",
                {"\\\\?\\c:\\Log", "\\\\?\\c:\\Log\\Plomir"}},
           Case{"\\\\?\\C:\\Apps\\Relay",
                "\\\\?\\C:\\Apps",
                "\\\\?\\C:\\Apps\\Log\\Plomir",
                {"\\\\?\\C:\\Apps", "\\\\?\\C:\\Apps\\Log", "\\\\?\\C:\\Apps\\Log\\Plomir"}},
           Case{"\\\\?\\UNC\\srv\\share\\Apps\\Relay",
                "\\\\?\\UNC\\srv\\share\\Apps",
                "\\\\?\\UNC\\srv\\share\\Apps\\Log\\Plomir",
                {"\\\\?\\UNC\\srv\\share\\Apps", "\\\\?\\UNC\\srv\\share\\Apps\\Log",
                 "\\\\?\\UNC\\srv\\share\\Apps\\Log\\Plomir"}},
           Case{"\\\\?\\unc\\srv\\share\\Apps\\Relay",
                "\\\\?\\unc\\srv\\share\\Apps",
                "\\\\?\\unc\\srv\\share\\Apps\\Log\\Plomir",
                {"\\\\?\\unc\\srv\\share\\Apps", "\\\\?\\unc\\srv\\share\\Apps\\Log",
                 "\\\\?\\unc\\srv\\share\\Apps\\Log\\Plomir"}},
           // As with the plain "\\srv\\share": the base is the server, no usable log folder.
           Case{"\\\\?\\UNC\\srv\\share",
                "\\\\?\\UNC\\srv",
                "\\\\?\\UNC\\srv\\Log\\Plomir",
                {"\\\\?\\UNC\\srv\\Log\\Plomir"}},
           Case{"\\\\?\\Volume{0b1e}\\Relay",
                "\\\\?\\Volume{0b1e}",
                "\\\\?\\Volume{0b1e}\\Log\\Plomir",
                {"\\\\?\\Volume{0b1e}\\Log", "\\\\?\\Volume{0b1e}\\Log\\Plomir"}},
           Case{"C:\\Relay", "C:\\", "C:\\\\Log\\Plomir", {"C:\\\\Log", "C:\\\\Log\\Plomir"}},
           Case{"\\\\srv\\share\\Relay",
                "\\\\srv\\share",
                "\\\\srv\\share\\Log\\Plomir",
                {"\\\\srv\\share\\Log", "\\\\srv\\share\\Log\\Plomir"}},
           Case{"\\\\srv\\share", "\\\\srv", "\\\\srv\\Log\\Plomir", {"\\\\srv\\Log\\Plomir"}},
           // The name keeps its trailing space in every folder to make and check; the system
           // layer opens each in the "\\?\" form, where Windows strips nothing.
           Case{"C:\\x\\Apps \\Relay",
                "C:\\x\\Apps ",
                "C:\\x\\Apps \\Log\\Plomir",
                {"C:\\x", "C:\\x\\Apps ", "C:\\x\\Apps \\Log", "C:\\x\\Apps \\Log\\Plomir"}},
       }) {
    std::string base = deriveBaseFolder(c.workingFolder);
    EXPECT_EQ(base, c.baseFolder) << c.workingFolder;
    // The separator is given outright, so the Windows forms are composed the same way on any
    // system.
    LogLocation log = composeLogLocation(base, "050117", '\\');
    EXPECT_EQ(log.logFolder, c.logFolder) << c.workingFolder;
    EXPECT_EQ(log.logFile, std::string(c.logFolder) + "\\Plomir_050117.log") << c.workingFolder;
    // The order is checked too: the outermost folder comes first, since a folder can be made only
    // once its parent exists.
    EXPECT_EQ(creatableFolders(log.logFolder), c.creatable) << c.workingFolder;
  }
}

// In code page 932 "\x83\x5C" is one character (a katakana), not 0x83 and a separator.
TEST(LogLocation, NeverSplitsADoubleByteCharacter) {
  const std::string so = "\x83\x5C";
  platform::LeadBytes lead = shiftJisLeadBytes();
  // The 0x5C at 9 is marked as a second byte, so the scan goes on to the real separator at 7.
  // Without lead bytes it would stop at 9, as the last check shows.
  std::string base = deriveBaseFolder("C:\\Apps\\" + so + "Relay", lead);
  EXPECT_EQ(base, "C:\\Apps");
  // Here the path's last byte is 0x5C, yet it does not count as a trailing separator; the whole
  // name goes.
  EXPECT_EQ(deriveBaseFolder("C:\\Apps\\Relay" + so, lead), "C:\\Apps");
  // The separator at 5 follows a marked 0x5C. Taken for a separator, that byte would make the pair
  // look doubled, and the one at 5 would wrongly stay.
  EXPECT_EQ(deriveBaseFolder("C:\\" + so + "\\Relay", lead), "C:\\" + so);
  std::string logFolder = "C:\\" + so + "\\Log";
  EXPECT_EQ(creatableFolders(logFolder, lead),
            (std::vector<std::string>{"C:\\" + so, "C:\\" + so + "\\Log"}));
  // Without lead bytes the same bytes split, as in a single-byte code page.
  EXPECT_EQ(deriveBaseFolder("C:\\Apps\\" + so + "Relay"), "C:\\Apps\\\x83");
}

TEST(ContainsWord, IsCaseSensitiveAndFindsTheWordAnywhere) {
  EXPECT_TRUE(containsWord("C:\\Orbelanta", "Orbelanta"));
  // The word need not fill a path component; a longer name that holds it matches as well.
  EXPECT_TRUE(containsWord("D:\\Apps\\Orbelanta2", "Orbelanta"));
  EXPECT_TRUE(containsWord("xOrbelanta", "Orbelanta"));
  EXPECT_FALSE(containsWord("C:\\orbelanta", "Orbelanta"));
  EXPECT_FALSE(containsWord("C:\\ORBELANTA", "Orbelanta"));
  EXPECT_FALSE(containsWord("Orbelant", "Orbelanta"));
  EXPECT_FALSE(containsWord("", "Orbelanta"));
}

// "グ" is 0x83 0x4F in code page 932: its second byte is an "O".
TEST(ContainsWord, NeverStartsOnADoubleByteCharactersSecondByte) {
  platform::LeadBytes lead = shiftJisLeadBytes();
  // The only match starts at 4, on the byte that 0x83 takes as its second half.
  EXPECT_FALSE(containsWord("C:\\\x83Orbelanta", "Orbelanta", lead));
  // A refused match does not end the search: the first stands at 4, the second at 13, and that one
  // counts.
  EXPECT_TRUE(containsWord("C:\\\x83OrbelantaOrbelanta", "Orbelanta", lead));
  // The two 0x83 bytes pair with each other, which leaves the "O" at 5 as a character of its own.
  EXPECT_TRUE(containsWord("C:\\\x83\x83Orbelanta", "Orbelanta", lead));
  EXPECT_TRUE(containsWord("C:\\\x83Orbelanta", "Orbelanta"));
}

TEST(ChooseLayout, PerUserOnlyWhenTheBaseFolderHoldsTheWord) {
  EXPECT_EQ(chooseLayout(deriveBaseFolder("C:\\Orbelanta\\Plomir")), Layout::PerUserLayout);
  // The word in the working folder's own name is not enough: the base folder here is "C:\", which
  // does not hold it.
  EXPECT_EQ(chooseLayout(deriveBaseFolder("C:\\Orbelanta")), Layout::SharedLayout);
  EXPECT_EQ(chooseLayout("D:\\Apps\\Orbelanta2"), Layout::PerUserLayout);
}

TEST(MakeDateStamp, GivesDayMonthYearAsSixDigits) {
  EXPECT_EQ(makeDateStamp({.year = 2017, .month = 1, .day = 5}), "050117");
  // The year is taken modulo 100 and padded, so 2009 gives "09" and 2000 gives "00".
  EXPECT_EQ(makeDateStamp({.year = 2009, .month = 12, .day = 31}), "311209");
  EXPECT_EQ(makeDateStamp({.year = 2000, .month = 2, .day = 29}), "290200");
}

TEST(ReadUserId, TakesADoubleByteCharacterWhole) {
  platform::LeadBytes lead = shiftJisLeadBytes();
  EXPECT_EQ(readUserId("\x83\x5C", lead), "\x83\x5C");
  // The first two bytes are one character, but the third is a real separator, and it costs the
  // whole argument.
  EXPECT_EQ(readUserId("\x83\x5C\\", lead), "");
  EXPECT_EQ(readUserId("\x83\x5C", {}), "");
  // The colon is covered by the same rule: a byte after a lead byte is its second half, whatever
  // its value.
  EXPECT_EQ(readUserId("\x81:", lead), "\x81:");
}

TEST(ReadUserId, KeepsTheArgumentButRefusesPathCharacters) {
  EXPECT_EQ(readUserId("17"), "17");
  // Spaces are kept, not trimmed, because they become part of the file names, as the " 7 " case of
  // LocateFiles shows.
  EXPECT_EQ(readUserId(" 7 "), " 7 ");
  EXPECT_EQ(readUserId("jo\xc3\xa3o"), "jo\xc3\xa3o");
  // Empty input and refused input give the same empty result, so a caller that must tell them
  // apart has to look at the argument first.
  EXPECT_EQ(readUserId(""), "");
  // One such character anywhere refuses the argument as a whole; nothing is cut out to save the
  // rest.
  for (const char* escaping : {"..\\x", "../x", "C:x", "a/b", "\\"})
    EXPECT_EQ(readUserId(escaping), "") << escaping;
}

TEST(LocateFiles, ComposesTheFixedPathsOnWindows) {
  PathStyle windows;
  FileLocations perUser = locateFiles(Layout::PerUserLayout, " 7 ", windows);
  EXPECT_EQ(perUser.commandFile, "C:\\Orbelanta\\Utilitarios\\Ponte\\Integracao\\plomir_ 7 .txt");
  EXPECT_EQ(perUser.responseFile,
            "C:\\Orbelanta\\Utilitarios\\Ponte\\Integracao\\retorno_plomir_ 7 .txt");
  // The shared layout puts no user identifier into its names, so an empty one does no harm here.
  FileLocations shared = locateFiles(Layout::SharedLayout, "", windows);
  EXPECT_EQ(shared.commandFile, "C:\\Gavrusel\\Server\\Integracao\\plomir.txt");
  EXPECT_EQ(shared.responseFile, "C:\\Gavrusel\\Server\\Integracao\\retorno_plomir.txt");
}

TEST(LocateFiles, PutsTheFixedPathsUnderTheDriveRootOnLinux) {
  // The drive root is given without a trailing separator because one is put before each piece.
  FileLocations shared = locateFiles(Layout::SharedLayout, "", PathStyle{'/', "/srv/c"});
  EXPECT_EQ(shared.commandFile, "/srv/c/Gavrusel/Server/Integracao/plomir.txt");
  // An empty drive root therefore gives a path from "/", where "/" itself would give two
  // separators in front.
  FileLocations perUser = locateFiles(Layout::PerUserLayout, "17", PathStyle{'/', ""});
  EXPECT_EQ(perUser.responseFile, "/Orbelanta/Utilitarios/Ponte/Integracao/retorno_plomir_17.txt");
}

TEST(ComposeLogLocation, JoinsThePiecesAsTheyAre) {
  // On Windows a base folder that ends in a separator, as a drive's root does, gives two in a
  // row, which Windows reads as one.
  LogLocation atRoot = composeLogLocation("Q:\\", "050117", '\\');
  // Only the seven-character "\\?\" form of a drive's root is spared the second separator; this
  // plain one is not.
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
  // Runs both steps together: the parent of "/Relay" is "/", the base that already ends in its
  // separator.
  EXPECT_EQ(composeLogLocation(deriveBaseFolder("/Relay"), "050117", '/').logFolder, "/Log/Plomir");
}

}  // namespace
}  // namespace plomir
