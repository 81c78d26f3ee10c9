// The command file's outcomes and failures, with the real binary.
#include <functional>

#include "src/platform/files.h"
#include "tests/relay_fixture.h"

namespace plomir::testing {
namespace {

using CommandFile = RelayFixture;

// Each case ends with status 0 and one log line, so these are outcomes, not failures. A folder at
// the command file's path is reported just like a missing file. The last case has three bars, so
// its fourth field is there but empty.
TEST_F(CommandFile, EachOutcomeWritesExactlyItsLine) {
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> prepare;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {"missing", [](const std::string&) {}, " - ARQUIVO DE COMANDOS NAO EXISTE"},
           {"folder", [](const std::string& f) { std::filesystem::create_directories(f); },
            " - ARQUIVO DE COMANDOS NAO EXISTE"},
           {"empty", [](const std::string& f) { writeBytes(f, ""); },
            " - ARQUIVO DE COMANDOS VAZIO"},
           {"empty command", [](const std::string& f) { writeBytes(f, "x|127.0.0.1|3434|\r\n"); },
            " - DADOS INSUF.(IP,PORTA,PLOMIR)"},
       }) {
    // The one-line check needs a log without the previous case's line.
    startAfresh();
    c.prepare(sharedCommand());
    EXPECT_EQ(runRelay(sharedFolder()), 0) << c.name;
    EXPECT_TRUE(isOneLineWith(sharedLog(), c.message)) << c.name;
  }
}

// With two bars instead of three there is no command field at all, and the run fails without
// changing the command file or the earlier response.
TEST_F(CommandFile, AThreeFieldLineEndsWith217AndNoLine) {
  writeBytes(sharedCommand(), "x|127.0.0.1|3434\r\n");
  writeBytes(sharedResponse(), "earlier\r\n");
  EXPECT_EQ(runRelay(sharedFolder()), 217);
  EXPECT_EQ(sharedLog(), "");
  EXPECT_EQ(readBytes(sharedResponse()), "earlier\r\n");
  EXPECT_EQ(readBytes(sharedCommand()), "x|127.0.0.1|3434\r\n");
}

TEST_F(CommandFile, AFileHeldOpenForWritingEndsWith217AndNoLine) {
  if (!windowsBuild()) GTEST_SKIP() << "only Windows keeps readers out of a file being written";
  writeBytes(sharedCommand(), "x|127.0.0.1|3434|STATUS\r\n");
  // Stays open across the run; it lets others read, yet the relay's own open must fail.
  platform::FileHandle producer;
  ASSERT_EQ(producer.open(sharedCommand(), platform::FileAccess::AppendLettingOthersRead),
            platform::OpenResult::Opened);
  EXPECT_EQ(runRelay(sharedFolder()), 217);
  EXPECT_EQ(sharedLog(), "");
}

}  // namespace
}  // namespace plomir::testing
