// Whole runs against a command server on loopback, with the conversation's real waits.
#include "src/platform/files.h"
#include "tests/relay_fixture.h"

namespace plomir::testing {
namespace {

using namespace std::string_literals;
using Exchange = RelayFixture;

// Each answered run takes the real 6 s pause; ctest runs these tests side by side.
class AnswerWritten : public RelayFixture, public ::testing::WithParamInterface<std::string> {};

// The relay adds one CR LF whatever the answer ends with: "OK" becomes "OK\r\n", and an answer
// already ending in CR LF gets a second one.
TEST_P(AnswerWritten, LeavesTheAnswerAndALineEndInTheResponseFile) {
  testserver::ServerScript script;
  script.answer = GetParam();
  serve(script);
  commandServer("STATUS");
  EXPECT_EQ(runRelay(sharedFolder()), 0);
  EXPECT_EQ(readBytes(sharedResponse()), GetParam() + "\r\n");
  EXPECT_EQ(sharedLog(), "");
  stopServer();
  EXPECT_EQ(server->commands(), (std::vector<std::string>{"STATUS"}));
}

std::string answerName(const ::testing::TestParamInfo<std::string>& info) {
  static const std::vector<std::string> names{"TwoBytes", "EndingInCrLf", "NulAndHighBytes",
                                              "HundredThousandBytes"};
  // Names go by position, so they must keep the order of the values below; a fifth value without a
  // name would make at() throw.
  return names.at(info.index);
}

// The s suffix keeps the leading NUL in the string; a plain literal turned into std::string would
// stop there and come out empty.
INSTANTIATE_TEST_SUITE_P(Answers, AnswerWritten,
                         ::testing::Values("OK"s, "two lines\r\nend\r\n"s,
                                           "\0nul and \x80\xff high bytes"s,
                                           testserver::patternAnswer(100000)),
                         answerName);

TEST_F(Exchange, EmptiesAnEarlierAnswerBeforeTheCommandGoesOut) {
  writeBytes(sharedResponse(), "earlier answer\r\n");
  // Tells a callback that never ran from one that found the file empty.
  std::string seenAtCommand = "not seen";
  testserver::ServerScript script;
  script.onCommand = [&](const std::string&) { seenAtCommand = readBytes(sharedResponse()); };
  serve(script);
  commandServer("STATUS");
  EXPECT_EQ(runRelay(sharedFolder()), 0);
  stopServer();
  EXPECT_EQ(seenAtCommand, "");
  EXPECT_EQ(readBytes(sharedResponse()), "OK\r\n");
}

// Together with the test above, this fixes the order: the response file is emptied after the
// greeting is accepted and before the command is sent. A refused greeting therefore costs no
// earlier answer.
TEST_F(Exchange, ARefusedGreetingLogsNoConnectionAndLeavesTheResponseFileAlone) {
  writeBytes(sharedResponse(), "earlier answer\r\n");
  testserver::ServerScript script;
  script.greeting = "conectado";
  serve(script);
  commandServer("STATUS");
  EXPECT_EQ(runRelay(sharedFolder()), 0);
  EXPECT_TRUE(isOneLineWith(sharedLog(), " - SEM CONEXAO COM SERVIDOR"));
  EXPECT_EQ(readBytes(sharedResponse()), "earlier answer\r\n");
}

TEST_F(Exchange, AGreetingWithoutItsEndByteTimesOutIntoNoConnection) {
  testserver::ServerScript script;
  script.greetingMode = testserver::GreetingMode::GreetingWithoutEnd;
  serve(script);
  commandServer("STATUS");
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(runRelay(sharedFolder()), 0);
  // A lower bound only: it shows that the relay waited for the end byte instead of turning the
  // unfinished greeting down at once.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4900));
  EXPECT_TRUE(isOneLineWith(sharedLog(), " - SEM CONEXAO COM SERVIDOR"));
}

TEST_F(Exchange, ASilentServerLogsNoAnswerAndLeavesAnEmptyResponseFile) {
  testserver::ServerScript script;
  script.answerMode = testserver::AnswerMode::NoAnswer;
  serve(script);
  commandServer("STATUS");
  EXPECT_FALSE(std::filesystem::exists(sharedResponse()));
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(runRelay(sharedFolder()), 0);
  // The relay waits far past the 6 s pause before it gives up, so this test takes close to a
  // minute or more.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(55900));
  EXPECT_TRUE(isOneLineWith(sharedLog(), " - SEM RESPOSTA DO SERVIDOR"));
  EXPECT_EQ(readBytes(sharedResponse()), "");
}

TEST_F(Exchange, AVanishedResponseFolderEndsWith217RightAfterTheGreeting) {
  testserver::ServerScript script;
  // By the time it connects, the relay has read the port from the command file, so losing the
  // folder only hits the response file.
  script.onConnect = [&] { std::filesystem::remove_all(integrationFolder()); };
  serve(script);
  commandServer("STATUS");
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(runRelay(sharedFolder()), 217);
  // Shorter than the 6 s pause, so the run cannot have sat through it before failing.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  stopServer();
  EXPECT_TRUE(server->commands().empty()) << "nothing is sent after the greeting";
  EXPECT_EQ(sharedLog(), "");
  EXPECT_FALSE(std::filesystem::exists(sharedResponse()));
}

TEST_F(Exchange, AResponseFileHeldByAnotherProcessEndsWith217AndKeepsItsContent) {
  writeBytes(sharedResponse(), "earlier answer\r\n");
  platform::FileHandle holder;
  ASSERT_EQ(holder.open(sharedResponse(), platform::FileAccess::AppendLettingOthersRead),
            platform::OpenResult::Opened);
  serve({});
  commandServer("STATUS");
  EXPECT_EQ(runRelay(sharedFolder()), 217);
  // Released before the file is read back: on Windows a file held open for writing can keep
  // readers out.
  holder.close();
  stopServer();
  EXPECT_TRUE(server->commands().empty());
  EXPECT_EQ(readBytes(sharedResponse()), "earlier answer\r\n");
  EXPECT_EQ(sharedLog(), "");
}

}  // namespace
}  // namespace plomir::testing
