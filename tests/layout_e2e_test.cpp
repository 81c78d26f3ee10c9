// Layouts, user ids and non-ASCII folders, with the real binary.
#include "src/platform/files.h"
#include "tests/relay_fixture.h"

namespace plomir::testing {
namespace {

using Layouts = RelayFixture;

TEST_F(Layouts, PerUserLayoutRelaysTheUsersOwnCommand) {
  serve({});
  writeBytes(perUserFile("plomir_17.txt"), "x|127.0.0.1|" + serverPort() + "|STATUS");
  writeBytes(sharedCommand(), "x|127.0.0.1|1|NOT THIS ONE");
  EXPECT_EQ(runRelay(temp.at("Orbelanta/Plomir"), {"17"}), 0);
  EXPECT_EQ(readBytes(perUserFile("retorno_plomir_17.txt")), "OK\r\n");
  EXPECT_FALSE(std::filesystem::exists(sharedResponse()));
  EXPECT_EQ(logOf(temp.at("Orbelanta")), "");
}

TEST_F(Layouts, SharedLayoutIgnoresArguments) {
  writeBytes(sharedCommand(), "x|127.0.0.1|3434|");
  EXPECT_EQ(runRelay(sharedFolder(), {"17", "18"}), 0);
  EXPECT_TRUE(isOneLineWith(sharedLog(), " - DADOS INSUF.(IP,PORTA,PLOMIR)"));
}

// Windows hands the relay one command line, which it splits by its own rules.
TEST_F(Layouts, CommandLinesAreSplitByTheRelaysRules) {
  if (!windowsBuild()) GTEST_SKIP() << "other systems hand over the arguments already split";
  struct Case {
    const char* commandLine;
    const char* userId;  // empty: no user id
  };
  for (const Case& c : {Case{"17", "17"}, Case{"17 18", "17"}, Case{"\"ana maria\"", "ana maria"},
                        Case{"ana\"maria x\"y", "anamaria xy"}, Case{"a\"\"b", "ab"},
                        Case{"\"\" 17", ""}, Case{"\" 7 \"", " 7 "}}) {
    startAfresh();
    std::string userId = c.userId;
    // A command file with an empty command tells which user's file the relay read.
    if (!userId.empty()) writeBytes(perUserFile("plomir_" + userId + ".txt"), "x|h|1|");
    EXPECT_EQ(runRelay(temp.at("Orbelanta/Plomir"), {c.commandLine}), 0);
    EXPECT_TRUE(isOneLineWith(
        logOf(temp.at("Orbelanta")),
        userId.empty() ? " - DADOS INSUF.(USUARIO)" : " - DADOS INSUF.(IP,PORTA,PLOMIR)"))
        << c.commandLine;
  }
}

// ç and ã reach the relay as bytes of the system's 8-bit code page: Latin-1 on Windows here,
// UTF-8 on Linux. The test passes its arguments as UTF-8 on both.
class NonAsciiNames : public RelayFixture {
 protected:
  std::string userId() const { return "jo\xc3\xa3o"; }
  std::filesystem::path base() const {
    return temp.path() / std::filesystem::path(u8"Orbelanta a\u00e7\u00e3o");
  }
  std::filesystem::path perUser(std::u8string name) const {
    return std::filesystem::path(perUserFile("")) / std::filesystem::path(name);
  }
  int run(std::vector<std::string> arguments) {
    std::filesystem::path working = base() / "Plomir";
    std::filesystem::create_directories(working);
    return runRelay(working, std::move(arguments));
  }
  std::string log() const { return logOf(base()); }
};

TEST_F(NonAsciiNames, UserMissingIsLoggedUnderTheNonAsciiBaseFolder) {
  EXPECT_EQ(run({}), 0);
  EXPECT_TRUE(isOneLineWith(log(), " - DADOS INSUF.(USUARIO)"));
}

TEST_F(NonAsciiNames, AMissingCommandFileOfANonAsciiUser) {
  EXPECT_EQ(run({userId()}), 0);
  EXPECT_TRUE(isOneLineWith(log(), " - ARQUIVO DE COMANDOS NAO EXISTE"));
}

TEST_F(NonAsciiNames, AnAnswerForANonAsciiUser) {
  serve({});
  writeBytes(perUser(u8"plomir_jo\u00e3o.txt"), "x|127.0.0.1|" + serverPort() + "|STATUS");
  EXPECT_EQ(run({userId()}), 0);
  EXPECT_EQ(readBytes(perUser(u8"retorno_plomir_jo\u00e3o.txt")), "OK\r\n");
  EXPECT_EQ(log(), "");
}

// A base folder whose log file lies past 260 characters: Windows refuses such a plain path when
// long paths are off (its default), and the relay must not meet that limit.
TEST_F(Layouts, ALongBaseFolderStillGetsItsLogLine) {
  std::filesystem::path base = temp.path();
  while (base.string().size() < 235) base /= std::string(40, 'l');
  EXPECT_EQ(runRelay(base / "Relay"), 0);
  EXPECT_TRUE(isOneLineWith(logOf(base), " - ARQUIVO DE COMANDOS NAO EXISTE"));
}

// Windows strips a last part's trailing space; the folder under it must still be made where it
// belongs, and no folder of the stripped name beside it.
TEST_F(Layouts, AFolderNameEndingInASpaceGetsItsLogAndNoStrayFolder) {
  std::filesystem::path apps = temp.path() / "Apps ";
  std::filesystem::path working = apps / "Relay";
  // Made one by one in the "\\?\" form on Windows, which keeps the trailing space.
  std::wstring verbatim = windowsBuild() ? L"\\\\?\\" : L"";
  std::filesystem::create_directory(verbatim + apps.wstring());
  std::filesystem::create_directory(verbatim + working.wstring());
  EXPECT_EQ(runRelay(working), 0);
  EXPECT_TRUE(isOneLineWith(logOf(apps), " - ARQUIVO DE COMANDOS NAO EXISTE"));
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "Apps"));
  // Removing goes by the plain form, which cannot name the folder: it is renamed first.
  std::filesystem::rename(verbatim + apps.wstring(), temp.path() / "Apps-space");
}

}  // namespace
}  // namespace plomir::testing
