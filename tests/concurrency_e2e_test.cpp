// Many runs at once: every line lands whole in the day's log and trace, none lost, none mixed.
#include <regex>
#include <thread>

#include "tests/relay_fixture.h"

namespace plomir::testing {
namespace {

using Concurrency = RelayFixture;

// Every line of the trace files in `folder`; a line's bytes must not run into another's.
std::vector<std::string> traceLinesIn(const std::filesystem::path& folder) {
  std::vector<std::string> lines;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".trace") continue;
    std::string bytes = readBytes(entry.path());
    std::size_t at = 0;
    for (std::size_t end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2)
      lines.push_back(bytes.substr(at, end - at));
    EXPECT_EQ(at, bytes.size()) << "a trace line without its end";
  }
  return lines;
}

TEST_F(Concurrency, AHundredRunsAtOnceWriteAHundredWholeLines) {
  constexpr int Runs = 100;
  std::vector<int> statuses(Runs, -1);
  std::vector<std::string> failures(Runs);
  std::vector<std::thread> starters;
  // A failure in a thread is reported here rather than ending the test program from it.
  for (int i = 0; i < Runs; ++i)
    starters.emplace_back([&, i] {
      try {
        statuses[i] = runRelay(sharedFolder(), {}, {{"PLOMIR_TRACE", "1"}});
      } catch (const std::exception& failure) {
        failures[i] = failure.what();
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

  // The trace: each run's lines whole, each run ending with its own end line.
  static const std::regex traceLine(
      "[0-9]+ [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} "
      "(start|layout|files|command-file|end): [^\r\n]*");
  int ends = 0;
  for (const std::string& traced : traceLinesIn(temp.path() / "apps" / "Log" / "Plomir")) {
    EXPECT_TRUE(std::regex_match(traced, traceLine)) << traced;
    ends += traced.find(" end: outcome=") != std::string::npos;
  }
  EXPECT_EQ(ends, Runs);
}

}  // namespace
}  // namespace plomir::testing
