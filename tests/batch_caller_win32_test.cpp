// The integrators' guide's batch-file callers, run as written under cmd with a test server: only
// their host and port are put in. It shows the examples are right, not how Windows's own cmd
// waits.
#include <fstream>
#include <regex>

#include "tests/relay_fixture.h"

namespace plomir::testing {
namespace {

// The guide's bat block that starts with "@echo off" and whose first comment names `layout`,
// its line ends made CR LF.
std::string guideExample(const std::string& layout) {
  std::ifstream guide(PLOMIR_SOURCE_DIR "/docs/integrators.md");
  std::string line, example;
  bool inside = false;
  while (std::getline(guide, line)) {
    if (inside && line == "```") {
      if (example.find("(" + layout + " layout)") != std::string::npos) return example;
      inside = false;
      example.clear();
    }
    if (inside) example += line + "\r\n";
    if (line == "```bat" && guide.peek() == '@') inside = true;
  }
  return "";
}

constexpr char InstalledRelay[] = "C:/Program Files/Plomir/plomir-relay.exe";

class BatchCaller : public RelayFixture {
 protected:
  void SetUp() override {
    RelayFixture::SetUp();
    std::filesystem::create_directories("C:/Program Files/Plomir");
    std::filesystem::copy_file(PLOMIR_RELAY_PATH, InstalledRelay,
                               std::filesystem::copy_options::overwrite_existing);
  }
  void TearDown() override {
    std::filesystem::remove_all("C:/Program Files/Plomir");
    std::filesystem::remove_all("C:/Apps");
    RelayFixture::TearDown();
  }
  ProcessResult runExample(const std::string& layout, const std::string& port) {
    std::string example = guideExample(layout);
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

// The administrator made the integration folders; each caller makes its own working folder.
TEST_F(BatchCaller, PrintsTheAnswerAndEndsWithZero) {
  for (const std::string layout : {"shared", "per-user"}) {
    std::filesystem::create_directories(integrationFolder());
    std::filesystem::create_directories("C:/Orbelanta/Utilitarios/Ponte/Integracao");
    testserver::ServerScript script;
    script.answer = "Saldo: 1.234,56";
    serve(script);
    ProcessResult result = runExample(layout, serverPort());
    stopServer();
    EXPECT_EQ(result.exitStatus, 0) << layout << result.standardOutput << result.standardError;
    EXPECT_NE(result.standardOutput.find("Saldo: 1.234,56"), std::string::npos)
        << layout << result.standardOutput;
    EXPECT_EQ(server->commands(), std::vector<std::string>{"SALDO 42"}) << layout;
    startAfresh();
  }
}

TEST_F(BatchCaller, WithoutAServerEndsWithTheOutcomeStatus) {
  std::filesystem::create_directories(integrationFolder());
  writeBytes(integrationFolder() + "/retorno_plomir.txt", "an earlier answer\r\n");
  ProcessResult result = runExample("shared", testserver::closedPort());
  EXPECT_EQ(result.standardOutput.find("an earlier answer"), std::string::npos)
      << result.standardOutput;
  EXPECT_EQ(result.exitStatus, 14) << result.standardOutput << result.standardError;
  EXPECT_NE(result.standardOutput.find("no answer: exit status 14"), std::string::npos)
      << result.standardOutput;
  EXPECT_TRUE(isOneLineWith(logOf("C:/Apps"), " - SEM CONEXAO COM SERVIDOR"));
}

// A relay that is not where the caller looks is told apart from a run without an answer.
TEST_F(BatchCaller, AMissingRelayIsNotAnAnswerMissing) {
  std::filesystem::create_directories(integrationFolder());
  std::filesystem::remove(InstalledRelay);
  ProcessResult result = runExample("shared", testserver::closedPort());
  EXPECT_EQ(result.exitStatus, 1) << result.standardOutput << result.standardError;
  EXPECT_NE(result.standardOutput.find(
                "the relay could not be started: C:\\Program Files\\Plomir\\plomir-relay.exe"),
            std::string::npos)
      << result.standardOutput;
  EXPECT_EQ(result.standardOutput.find("no answer"), std::string::npos) << result.standardOutput;
}

// A missing integration folder is named, not made with a new folder's open permissions.
TEST_F(BatchCaller, AMissingIntegrationFolderStopsTheCaller) {
  ProcessResult result = runExample("shared", testserver::closedPort());
  EXPECT_EQ(result.exitStatus, 1) << result.standardOutput << result.standardError;
  EXPECT_NE(result.standardOutput.find("missing C:\\Gavrusel\\Server\\Integracao"),
            std::string::npos)
      << result.standardOutput;
  EXPECT_FALSE(std::filesystem::exists(integrationFolder()));
}

}  // namespace
}  // namespace plomir::testing
