/*
 * Checks how the first argument after the program's name is cut out of a whole command line, with
 * tables of lines and expected results. The same template is run on bytes and on UTF-16 units, so
 * both tables repeat some basic cases and the second adds characters beyond ASCII.
 */
#include "src/platform/command_line.h"

#include <gtest/gtest.h>

namespace plomir::platform {
namespace {

TEST(ArgumentAfterProgramName, FollowsTheWindowsSplittingRules) {
  struct Case {
    const char* commandLine;
    const char* userId;
  };
  for (const Case& c : {
           // In ana"maria x"y the first quote turns quoting on, so the space is kept; the second
           // turns it off, and y still joins the same argument. A pair of quotes standing alone
           // yields an empty argument, and the 17 after it is not taken. A backslash does not
           // escape, so the quote after it closes the quoting.
           Case{"relay.exe 17", "17"},
           Case{"relay.exe 17 18", "17"},
           Case{"relay.exe \"ana maria\"", "ana maria"},
           Case{"relay.exe ana\"maria x\"y", "anamaria xy"},
           Case{"relay.exe a\"\"b", "ab"},
           Case{"relay.exe \"\" 17", ""},
           Case{"relay.exe", ""},
           Case{"relay.exe   ", ""},
           Case{"\"C:\\Program Files\\relay.exe\" 17", "17"},
           Case{"relay.exe\t\x01 17", "17"},
           Case{"relay.exe \"\\\"", "\\"},
           Case{"relay.exe \" 7 \"", " 7 "},
           Case{"relay.exe \"open", "open"},
       }) {
    // The command line is added to the message because the loop would otherwise not show which
    // case failed.
    EXPECT_EQ(argumentAfterProgramName(std::string_view(c.commandLine)), c.userId) << c.commandLine;
  }
}

TEST(ArgumentAfterProgramName, SplitsUtf16CodeUnitsByTheSameRules) {
  struct Case {
    std::u16string commandLine;
    std::u16string userId;
  };
  for (const Case& c : {
           Case{u"relay.exe Micha\u0142", u"Micha\u0142"},
           Case{u"relay.exe \"ana maria\" x", u"ana maria"},
           Case{u"relay.exe\t\u0001 17", u"17"},
           // No-break space, ideographic space and the fullwidth quote are ordinary units.
           Case{u"relay.exe a\u00a0b", u"a\u00a0b"},
           Case{u"relay.exe a\u3000b c", u"a\u3000b"},
           Case{u"relay.exe \uff02a b\uff02", u"\uff02a"},
           Case{u"relay.exe a\"\"b", u"ab"},
           Case{u"relay.exe", u""},
       }) {
    // Compares inside the condition, so a failure reports only that it was false, not the two
    // texts.
    EXPECT_TRUE(argumentAfterProgramName(std::u16string_view(c.commandLine)) == c.userId);
  }
}

}  // namespace
}  // namespace plomir::platform
