// PLOMIR_EARLY_ANSWER=1 lets a run go on as soon as the answer is in, instead of at the end of
// the 6 s pause; without it, or with another value, the pause holds. The outcome is the same.
#include "tests/relay_fixture.h"

namespace plomir::testing {
namespace {

struct Mode {
  std::string name;
  std::vector<EnvironmentChange> environment;
  bool early;
};

class EarlyAnswer : public RelayFixture, public ::testing::WithParamInterface<Mode> {
 protected:
  // The time from the command's arrival to the relay's close, as the server saw it.
  long long closeDelayMs() {
    stopServer();
    std::vector<long long> delays = server->closeDelaysMs();
    return delays.size() == 1 ? delays[0] : -1;
  }
};

TEST_P(EarlyAnswer, WritesTheSameAnswerAndClosesBeforeThePauseOnlyWhenAskedTo) {
  serve({});
  commandServer("STATUS");
  EXPECT_EQ(runRelay(sharedFolder(), {}, GetParam().environment), 0);
  EXPECT_EQ(readBytes(sharedResponse()), "OK\r\n");
  EXPECT_EQ(sharedLog(), "");
  long long delay = closeDelayMs();
  ASSERT_GE(delay, 0);
  // A check of the behaviour against the pause, not a speed figure.
  if (GetParam().early)
    EXPECT_LT(delay, 6000);
  else
    EXPECT_GE(delay, 5900);
}

TEST_P(EarlyAnswer, LogsTheSameOutcomeForAServerThatClosesWithoutAnAnswer) {
  testserver::ServerScript script;
  script.answerMode = testserver::AnswerMode::CloseBeforeAnswerEnd;
  serve(script);
  commandServer("STATUS");
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(runRelay(sharedFolder(), {}, GetParam().environment), 0);
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(isOneLineWith(sharedLog(), " - SEM RESPOSTA DO SERVIDOR"));
  EXPECT_EQ(readBytes(sharedResponse()), "");
  if (GetParam().early)
    EXPECT_LT(took, std::chrono::milliseconds(6000));
  else
    EXPECT_GE(took, std::chrono::milliseconds(5900));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, EarlyAnswer,
    ::testing::Values(Mode{"Unset", {}, false}, Mode{"One", {{"PLOMIR_EARLY_ANSWER", "1"}}, true},
                      Mode{"Yes", {{"PLOMIR_EARLY_ANSWER", "yes"}}, false},
                      Mode{"Empty", {{"PLOMIR_EARLY_ANSWER", ""}}, false},
                      // A fullwidth digit one is not "1" on any system.
                      Mode{"FullwidthOne", {{"PLOMIR_EARLY_ANSWER", "\xef\xbc\x91"}}, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace plomir::testing
