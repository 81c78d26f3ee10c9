/*
 * Gives a test an emptied folder tree, starts the relay or the check program in it under a
 * controlled environment, and reads the log back. Both starters queue the environment changes in
 * one order: removals, then the fixture's drive root and settings file, then the caller's entries.
 * A test that needs a server calls serve before it writes the command, because the port in the
 * command comes from the server object. TearDown joins the serving thread before it empties the
 * folders.
 */
#include "tests/relay_fixture.h"

#include <regex>

#include "src/base/options.h"

namespace plomir::testing {

std::vector<EnvironmentChange> withoutOptions() {
  std::vector<EnvironmentChange> changes;
  // A change without a value removes the variable; an empty string would leave it set.
  for (const options::Option& option : options::All)
    changes.push_back({std::string(option.name), std::nullopt});
  // OpenSSL reads its trusted roots from these by itself.
  for (const char* variable : {"SSL_CERT_FILE", "SSL_CERT_DIR"})
    changes.push_back({variable, std::nullopt});
  return changes;
}

bool windowsBuild() {
  return platform::pathSeparator() == '\\';
}

void RelayFixture::SetUp() {
  startAfresh();
  // An empty settings file of the test's own, outside the folder the test inspects, made once
  // (runs of one test may start at once): no file beside the built relay can change a run.
  writeBytes(noSettingsFolder.at("none.ini"), "");
}

void RelayFixture::TearDown() {
  stopServer();
  startAfresh();
}

// Works when no server was started, and a second call skips the join. The server object stays, so
// a test can still read what it recorded.
void RelayFixture::stopServer() {
  if (server) server->stop();
  if (serving.joinable()) serving.join();
}

void RelayFixture::startAfresh() {
  std::filesystem::remove_all(temp.path());
  std::filesystem::create_directories(temp.path());
  // On Windows the fixed folders are the real ones on C:, shared by every test.
  if (!windowsBuild()) return;
  std::filesystem::remove_all("C:/Gavrusel");
  std::filesystem::remove_all("C:/Orbelanta");
}

std::string RelayFixture::driveRoot() const {
  return windowsBuild() ? "C:" : temp.at("c");
}

ProcessResult RelayFixture::runCheck(std::vector<std::string> arguments,
                                     std::vector<EnvironmentChange> environment) {
  std::filesystem::create_directories(sharedFolder());
  std::vector<EnvironmentChange> changes = withoutOptions();
  changes.push_back({std::string(options::DriveRoot.name), driveRoot()});
  changes.push_back({std::string(options::Settings.name), noSettingsFolder.at("none.ini")});
  // Last, so that a caller's entry for the same name replaces the fixture's.
  changes.insert(changes.end(), environment.begin(), environment.end());
  ProcessResult result =
      runProcess({PLOMIR_CHECK_PATH, std::move(arguments), sharedFolder(), changes, {}});
  EXPECT_EQ(result.standardError, "");
  return result;
}

int RelayFixture::runRelay(const std::filesystem::path& workingFolder,
                           std::vector<std::string> arguments,
                           std::vector<EnvironmentChange> environment,
                           std::vector<std::string> wrapper) {
  std::filesystem::create_directories(workingFolder);
  std::vector<EnvironmentChange> changes = withoutOptions();
  changes.push_back({std::string(options::DriveRoot.name), driveRoot()});
  changes.push_back({std::string(options::Settings.name), noSettingsFolder.at("none.ini")});
  changes.insert(changes.end(), environment.begin(), environment.end());
  ProcessResult result = runProcess(
      {relayProgram, std::move(arguments), workingFolder, std::move(changes), std::move(wrapper)});
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_EQ(result.standardError, "");
  return result.exitStatus;
}

std::string RelayFixture::logOf(const std::filesystem::path& baseFolder) const {
  std::filesystem::path folder = baseFolder / "Log" / "Plomir";
  std::string lines;
  // A run that logged nothing may have left no folder; that reads as an empty log.
  if (!std::filesystem::is_directory(folder)) return lines;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".trace") continue;  // a trace, not a log
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex("Plomir_[0-9]{6}\\.log"))) << name;
    lines += readBytes(entry.path());
  }
  return lines;
}

void RelayFixture::serve(testserver::ServerScript script) {
  server = std::make_unique<testserver::TestServer>(std::move(script));
  // The thread reaches the server through this fixture, so stopServer must run before a second
  // serve: assigning to a joinable std::thread ends the process.
  serving = std::thread([this] { server->serve(1); });
}

::testing::AssertionResult isOneLineWith(const std::string& log, const std::string& message) {
  // The stamp in whatever short date form the environment's locale gives, then the time.
  static const std::regex stamp("[^\r\n]*[0-9]( [0-9]{1,2}.[0-9]{2}.[0-9]{2})?");
  // The length test comes first because the unsigned subtraction would wrap on a shorter log. A
  // message of 4 characters needs a log of at least 6.
  if (log.size() < message.size() + 2 ||
      log.substr(log.size() - message.size() - 2) != message + "\r\n")
    return ::testing::AssertionFailure() << "log is [" << log << "]";
  // The stamp pattern admits no CR or LF, so an earlier line left in the head fails the match, as
  // does an empty head.
  std::string head = log.substr(0, log.size() - message.size() - 2);
  if (!std::regex_match(head, stamp))
    return ::testing::AssertionFailure() << "stamp is [" << head << "]";
  return ::testing::AssertionSuccess();
}

}  // namespace plomir::testing
