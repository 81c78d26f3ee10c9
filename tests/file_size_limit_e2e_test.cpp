// A process file-size limit (ulimit -f, set by some service managers) makes a write that
// crosses it fail instead of killing the relay: the run ends with 217 like any failed write,
// and a trace that cannot grow just switches itself off (Linux).
#include <ctime>

#include "tests/relay_fixture.h"

namespace plomir::testing {
namespace {

constexpr int LimitBytes = 1000;

class FileSizeLimit : public RelayFixture {
 protected:
  void SetUp() override {
    RelayFixture::SetUp();
    if (windowsBuild()) GTEST_SKIP() << "Windows has no file-size limit for a process";
  }
  int runLimited(std::vector<EnvironmentChange> environment = {}) {
    return runRelay(sharedFolder(), {}, std::move(environment),
                    {"/usr/bin/prlimit", "--fsize=" + std::to_string(LimitBytes)});
  }
  // Fills today's and tomorrow's file of the log folder past the limit (a run just before
  // midnight may use the next day's name).
  void oversize(const char* nameFormat) {
    std::filesystem::path folder = temp.path() / "apps" / "Log" / "Plomir";
    std::filesystem::create_directories(folder);
    std::time_t now = std::time(nullptr);
    for (std::time_t day : {now, now + 24 * 3600}) {
      char name[32];
      std::strftime(name, sizeof name, nameFormat, std::localtime(&day));
      writeBytes(folder / name, std::string(2 * LimitBytes, 'x'));
    }
  }
};

TEST_F(FileSizeLimit, AnAnswerPastTheLimitEndsWith217) {
  testserver::ServerScript script;
  script.answer = testserver::patternAnswer(5000);
  serve(script);
  commandServer("STATUS");
  EXPECT_EQ(runLimited({{"PLOMIR_EARLY_ANSWER", "1"}}), 217);
  EXPECT_LE(readBytes(sharedResponse()).size(), std::size_t{LimitBytes});
}

TEST_F(FileSizeLimit, ALogLinePastTheLimitEndsWith217) {
  oversize("Plomir_%d%m%y.log");
  EXPECT_EQ(runLimited(), 217);
}

TEST_F(FileSizeLimit, ATracePastTheLimitSwitchesOffAndTheRunGoesOn) {
  oversize("Plomir_%d%m%y.trace");
  EXPECT_EQ(runLimited({{"PLOMIR_TRACE", "1"}}), 0);
  EXPECT_NE(sharedLog().find(" - ARQUIVO DE COMANDOS NAO EXISTE\r\n"), std::string::npos);
}

}  // namespace
}  // namespace plomir::testing
