// The integrators' guide's batch-file caller, run as written under cmd with a test server: only
// its host and port are put in. It shows the example is right, not how Windows's own cmd waits.
#include <fstream>
#include <regex>

#include "tests/relay_fixture.h"

namespace plomir::testing {
namespace {

// The guide's bat block that starts with "@echo off", its line ends made CR LF.
std::string guideExample() {
  std::ifstream guide(PLOMIR_SOURCE_DIR "/docs/integrators.md");
  std::string line, example;
  bool inside = false;
  while (std::getline(guide, line)) {
    if (inside && line == "```") return example;
    if (inside) example += line + "\r\n";
    if (line == "```bat" && guide.peek() == '@') inside = true;
  }
  return "";
}

class BatchCaller : public RelayFixture {
 protected:
  void SetUp() override {
    RelayFixture::SetUp();
    std::filesystem::create_directories("C:/Plomir");
    std::filesystem::create_directories("C:/Apps/Caixa");
    // The caller's installation has its integration folder.
    std::filesystem::create_directories(integrationFolder());
    std::filesystem::copy_file(PLOMIR_RELAY_PATH, "C:/Plomir/plomir-relay.exe",
                               std::filesystem::copy_options::overwrite_existing);
  }
  void TearDown() override {
    std::filesystem::remove_all("C:/Plomir");
    std::filesystem::remove_all("C:/Apps");
    RelayFixture::TearDown();
  }
  ProcessResult runExample(const std::string& port) {
    std::string example = guideExample();
    EXPECT_NE(example.find("set \"host=cmd1.example.com\"\r\n"), std::string::npos) << example;
    example =
        std::regex_replace(example, std::regex("set \"host=[^\"]*\""), "set \"host=127.0.0.1\"");
    example =
        std::regex_replace(example, std::regex("set \"port=[^\"]*\""), "set \"port=" + port + "\"");
    std::string batch = temp.at("caller.bat");
    writeBytes(batch, example);
    return runProcess({"C:\\windows\\system32\\cmd.exe",
                       {"/c", "\"" + batch + "\""},
                       temp.path(),
                       withoutOptions(),
                       {}});
  }
};

TEST_F(BatchCaller, PrintsTheAnswerAndEndsWithZero) {
  testserver::ServerScript script;
  script.answer = "Saldo: 1.234,56";
  serve(script);
  ProcessResult result = runExample(serverPort());
  stopServer();
  EXPECT_EQ(result.exitStatus, 0) << result.standardOutput << result.standardError;
  EXPECT_NE(result.standardOutput.find("Saldo: 1.234,56"), std::string::npos)
      << result.standardOutput;
  EXPECT_EQ(server->commands(), std::vector<std::string>{"SALDO 42"});
}

TEST_F(BatchCaller, WithoutAServerEndsWithTheOutcomeStatus) {
  ProcessResult result = runExample(testserver::closedPort());
  EXPECT_EQ(result.exitStatus, 14) << result.standardOutput << result.standardError;
  EXPECT_NE(result.standardOutput.find("no answer: exit status 14"), std::string::npos)
      << result.standardOutput;
  EXPECT_TRUE(isOneLineWith(logOf("C:/Apps"), " - SEM CONEXAO COM SERVIDOR"));
}

}  // namespace
}  // namespace plomir::testing
