// Runs the real plomir-relay in a folder tree of its own, with the fixed C: paths under a
// drive root inside that tree.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/relay_process.h"
#include "tests/support/temp_folder.h"
#include "tools/testserver/test_server.h"

namespace plomir::testing {

class RelayFixture : public ::testing::Test {
 protected:
  void TearDown() override;

  // Starts the relay in `workingFolder` (created when missing) and waits for its end; stdout
  // and stderr must stay empty whatever happens.
  int runRelay(const std::string& workingFolder, std::vector<std::string> arguments = {},
               std::vector<std::pair<std::string, std::string>> environment = {});

  // The shared layout: started in <temp>/apps/relay, logging under <temp>/apps.
  std::string sharedFolder() const { return temp.at("apps/relay"); }
  std::string sharedCommand() const { return temp.at("c/Gavrusel/Server/Integracao/plomir.txt"); }
  std::string sharedResponse() const {
    return temp.at("c/Gavrusel/Server/Integracao/retorno_plomir.txt");
  }
  // Every log line under <base>/Log/Plomir, all days together.
  std::string logOf(const std::string& baseFolder) const;
  std::string sharedLog() const { return logOf(temp.at("apps")); }

  // Serves one connection with `script` on a loopback port, in the background.
  void serve(testserver::ServerScript script);
  std::string serverPort() const { return std::to_string(server->port()); }
  void commandServer(const std::string& command) {
    writeBytes(sharedCommand(), "x|127.0.0.1|" + serverPort() + "|" + command + "\r\n");
  }

  TempFolder temp;
  std::unique_ptr<testserver::TestServer> server;
  std::thread serving;
};

// Whether `log` is exactly one line: a stamp, then `message`, then CR LF.
::testing::AssertionResult isOneLineWith(const std::string& log, const std::string& message);

}  // namespace plomir::testing
