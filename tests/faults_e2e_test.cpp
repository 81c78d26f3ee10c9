// Every way a server can fail the relay ends with its outcome, exit status 0, nothing printed,
// and the response file as the outcome says.
#include "tests/relay_fixture.h"

namespace plomir::testing {
namespace {

using testserver::AnswerMode;
using testserver::GreetingMode;

struct Fault {
  std::string name;
  testserver::ServerScript script;
  std::string host = "127.0.0.1";       // "refused": a port nobody listens on
  std::string message;                  // empty: the answer is written
  std::optional<std::string> response;  // what the response file holds; none: it is missing
};

testserver::ServerScript greeting(GreetingMode mode) {
  testserver::ServerScript script;
  script.greetingMode = mode;
  return script;
}

testserver::ServerScript answer(AnswerMode mode, std::string text = "half an answer") {
  testserver::ServerScript script;
  script.answerMode = mode;
  script.answer = std::move(text);
  return script;
}

testserver::ServerScript trickle() {
  testserver::ServerScript script;
  script.answer = "slow but steady";
  script.answerPieces = 4;
  script.pieceGapMs = 3000;  // the last pieces come after the relay's 6 s pause
  return script;
}

const std::string NoConnection = " - SEM CONEXAO COM SERVIDOR";
const std::string NoAnswer = " - SEM RESPOSTA DO SERVIDOR";

class ServerFault : public RelayFixture, public ::testing::WithParamInterface<Fault> {};

TEST_P(ServerFault, EndsWithItsOutcome) {
  const Fault& fault = GetParam();
  std::string port;
  if (fault.host == "refused") {
    port = testserver::closedPort();
  } else {
    serve(fault.script);
    port = serverPort();
  }
  std::string host = fault.host == "refused" ? "127.0.0.1" : fault.host;
  writeBytes(sharedCommand(), "x|" + host + "|" + port + "|STATUS\r\n");
  EXPECT_EQ(runRelay(sharedFolder()), 0);
  if (fault.message.empty())
    EXPECT_EQ(sharedLog(), "");
  else
    EXPECT_TRUE(isOneLineWith(sharedLog(), fault.message));
  if (fault.response)
    EXPECT_EQ(readBytes(sharedResponse()), *fault.response);
  else
    EXPECT_FALSE(std::filesystem::exists(sharedResponse()));
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, ServerFault,
    ::testing::Values(
        Fault{"RefusedConnection", {}, "refused", NoConnection, std::nullopt},
        Fault{"UnresolvableHost", {}, "no-such-host.invalid", NoConnection, std::nullopt},
        Fault{"Silence", greeting(GreetingMode::SilentGreeting), "127.0.0.1", NoConnection,
              std::nullopt},
        Fault{"GreetingWithoutEnd", greeting(GreetingMode::GreetingWithoutEnd), "127.0.0.1",
              NoConnection, std::nullopt},
        Fault{"CloseBeforeGreetingEnd", greeting(GreetingMode::CloseBeforeGreetingEnd), "127.0.0.1",
              NoConnection, std::nullopt},
        Fault{"CloseBeforeCommand", answer(AnswerMode::CloseBeforeCommand), "127.0.0.1", NoAnswer,
              ""},
        Fault{"ResetMidAnswer", answer(AnswerMode::ResetDuringAnswer), "127.0.0.1", NoAnswer, ""},
        Fault{"AnswerWithoutEndThenClose", answer(AnswerMode::CloseBeforeAnswerEnd), "127.0.0.1",
              NoAnswer, ""},
        Fault{"AnswerOfOnlyTheEndByte", answer(AnswerMode::Normal, ""), "127.0.0.1", NoAnswer, ""},
        Fault{"FloodPastTheCap", answer(AnswerMode::Flood), "127.0.0.1", NoAnswer, ""},
        Fault{"TricklingAnswer", trickle(), "127.0.0.1", "", "slow but steady\r\n"},
        // Windows drops unread bytes at a reset; the answer is read as it comes, so it is kept.
        Fault{"ResetAfterAnswer", answer(AnswerMode::ResetAfterAnswer, "OK"), "127.0.0.1", "",
              "OK\r\n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace plomir::testing
