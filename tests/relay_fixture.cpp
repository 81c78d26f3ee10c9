#include "tests/relay_fixture.h"

#include <regex>

namespace plomir::testing {

void RelayFixture::TearDown() {
  if (server) server->stop();
  if (serving.joinable()) serving.join();
}

int RelayFixture::runRelay(const std::string& workingFolder, std::vector<std::string> arguments,
                           std::vector<std::pair<std::string, std::string>> environment) {
  std::filesystem::create_directories(workingFolder);
  environment.emplace_back("PLOMIR_DRIVE_ROOT", temp.at("c"));
  ProcessResult result =
      runProcess({PLOMIR_RELAY_PATH, std::move(arguments), workingFolder, std::move(environment)});
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_EQ(result.standardError, "");
  return result.exitStatus;
}

std::string RelayFixture::logOf(const std::string& baseFolder) const {
  std::filesystem::path folder = std::filesystem::path(baseFolder) / "Log" / "Plomir";
  std::string lines;
  if (!std::filesystem::is_directory(folder)) return lines;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex("Plomir_[0-9]{6}\\.log"))) << name;
    lines += readBytes(entry.path());
  }
  return lines;
}

void RelayFixture::serve(testserver::ServerScript script) {
  server = std::make_unique<testserver::TestServer>(std::move(script));
  serving = std::thread([this] { server->serve(1); });
}

::testing::AssertionResult isOneLineWith(const std::string& log, const std::string& message) {
  // The stamp in whatever short date form the environment's locale gives, then the time.
  static const std::regex stamp("[^\r\n]*[0-9]( [0-9]{1,2}.[0-9]{2}.[0-9]{2})?");
  if (log.size() < message.size() + 2 ||
      log.substr(log.size() - message.size() - 2) != message + "\r\n")
    return ::testing::AssertionFailure() << "log is [" << log << "]";
  std::string head = log.substr(0, log.size() - message.size() - 2);
  if (!std::regex_match(head, stamp))
    return ::testing::AssertionFailure() << "stamp is [" << head << "]";
  return ::testing::AssertionSuccess();
}

}  // namespace plomir::testing
