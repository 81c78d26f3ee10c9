// Runs the real plomir-relay in a folder tree of its own, with the fixed C: paths under a
// drive root inside that tree.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src/platform/process.h"
#include "tests/support/relay_process.h"
#include "tests/support/temp_folder.h"
#include "tools/testserver/test_server.h"

namespace plomir::testing {

bool windowsBuild();

// Removes every option of the relay, and OpenSSL's root locations, that the test's own
// environment holds.
std::vector<EnvironmentChange> withoutOptions();

class RelayFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Waits for the server to finish its one connection.
  void stopServer();
  // Removes every file and folder the test or the relay made.
  void startAfresh();

  // Starts the relay in `workingFolder` (created when missing) and waits for its end; stdout
  // and stderr must stay empty whatever happens. The relay's own options inherited from the
  // test's environment are removed first, so only `environment` sets them; PLOMIR_SETTINGS
  // names an empty file unless `environment` changes it.
  int runRelay(const std::filesystem::path& workingFolder, std::vector<std::string> arguments = {},
               std::vector<EnvironmentChange> environment = {},
               std::vector<std::string> wrapper = {});

  // Starts plomir-check in the shared layout's working folder, with the options removed as for
  // runRelay; its standard error must stay empty.
  ProcessResult runCheck(std::vector<std::string> arguments = {},
                         std::vector<EnvironmentChange> environment = {});

  // Where the relay finds its fixed C: paths: the real C: on Windows, a folder of the test's
  // own elsewhere.
  std::string driveRoot() const;
  std::string integrationFolder() const { return driveRoot() + "/Gavrusel/Server/Integracao"; }

  // The shared layout: started in <temp>/apps/relay, logging under <temp>/apps.
  std::string sharedFolder() const { return temp.at("apps/relay"); }
  std::string sharedCommand() const { return integrationFolder() + "/plomir.txt"; }
  std::string sharedResponse() const { return integrationFolder() + "/retorno_plomir.txt"; }
  std::string perUserFile(const std::string& name) const {
    return driveRoot() + "/Orbelanta/Utilitarios/Ponte/Integracao/" + name;
  }
  // Every log line under <base>/Log/Plomir, all days together; traces left out.
  std::string logOf(const std::filesystem::path& baseFolder) const;
  std::string sharedLog() const { return logOf(temp.at("apps")); }

  // Serves one connection with `script` on a loopback port, in the background.
  void serve(testserver::ServerScript script);
  std::string serverPort() const { return std::to_string(server->port()); }
  void commandServer(const std::string& command) {
    writeBytes(sharedCommand(), "x|127.0.0.1|" + serverPort() + "|" + command + "\r\n");
  }

  // The relay that runRelay starts; a test may start a copy elsewhere.
  std::string relayProgram = PLOMIR_RELAY_PATH;
  TempFolder temp;
  TempFolder noSettingsFolder;
  std::unique_ptr<testserver::TestServer> server;
  std::thread serving;
};

// Whether `log` is exactly one line: a stamp, then `message`, then CR LF.
::testing::AssertionResult isOneLineWith(const std::string& log, const std::string& message);

}  // namespace plomir::testing
