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
    EXPECT_EQ(argumentAfterProgramName(c.commandLine), c.userId) << c.commandLine;
  }
}

}  // namespace
}  // namespace plomir::platform
