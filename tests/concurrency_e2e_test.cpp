// Many runs at once: every line lands whole in the day's log, none lost, none mixed.
#include <chrono>
#include <regex>
#include <thread>

#include "tests/relay_fixture.h"

namespace plomir::testing {
namespace {

using Concurrency = RelayFixture;

TEST_F(Concurrency, AHundredRunsAtOnceWriteAHundredWholeLines) {
  constexpr int Runs = 100;
  std::vector<int> statuses(Runs, -1);
  std::vector<std::string> failures(Runs);
  std::vector<std::thread> starters;
  // A start the system refused ran nothing and is tried again; any other failure is reported
  // here rather than ending the test program from its thread.
  for (int i = 0; i < Runs; ++i)
    starters.emplace_back([&, i] {
      for (int attempt = 0; attempt < 5 && statuses[i] == -1; ++attempt) {
        try {
          statuses[i] = runRelay(sharedFolder());
        } catch (const StartRefused& refused) {
          failures[i] = refused.what();
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } catch (const std::exception& failure) {
          failures[i] = failure.what();
          return;
        }
      }
    });
  for (std::thread& starter : starters) starter.join();
  for (int i = 0; i < Runs; ++i) EXPECT_EQ(statuses[i], 0) << failures[i];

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
