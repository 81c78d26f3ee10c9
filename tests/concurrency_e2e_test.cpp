// Many runs at once: every line lands whole in the day's log, none lost, none mixed.
#include <regex>
#include <thread>

#include "tests/relay_fixture.h"

namespace plomir::testing {
namespace {

using Concurrency = RelayFixture;

TEST_F(Concurrency, AHundredRunsAtOnceWriteAHundredWholeLines) {
  constexpr int Runs = 100;
  std::vector<int> statuses(Runs, -1);
  std::vector<std::thread> starters;
  for (int i = 0; i < Runs; ++i)
    starters.emplace_back([&, i] { statuses[i] = runRelay(sharedFolder()); });
  for (std::thread& starter : starters) starter.join();
  for (int status : statuses) EXPECT_EQ(status, 0);

  std::string log = sharedLog();
  static const std::regex line("[^\r\n]*[0-9] - ARQUIVO DE COMANDOS NAO EXISTE\r\n");
  int lines = 0;
  for (std::size_t at = 0; at < log.size(); ++lines) {
    std::size_t end = log.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "a line without its end";
    EXPECT_TRUE(std::regex_match(log.substr(at, end + 2 - at), line)) << log.substr(at, end - at);
    at = end + 2;
  }
  EXPECT_EQ(lines, Runs);
}

}  // namespace
}  // namespace plomir::testing
