// PLOMIR_OUTCOME_STATUS=1 makes the exit status name the outcome; without it every outcome
// exits with 0. The numbers are written out here on purpose, as a check of the relay's table.
#include "tests/relay_fixture.h"

namespace plomir::testing {
namespace {

// What the run finds.
enum class Scene {
  AnsweringServer,
  PerUserWithoutId,
  NoCommandFile,
  EmptyCommandFile,
  NoHost,
  ClosedPort,
  ServerClosingMidAnswer,
  ShortLine,
  UnwritableLog,
};

struct StatusCase {
  const char* name;
  Scene scene;
  int status;
};

constexpr StatusCase Cases[] = {
    {"AnswerWritten", Scene::AnsweringServer, 0},
    {"UserMissing", Scene::PerUserWithoutId, 10},
    {"CommandFileMissing", Scene::NoCommandFile, 11},
    {"CommandFileEmpty", Scene::EmptyCommandFile, 12},
    {"CommandDataMissing", Scene::NoHost, 13},
    {"NoConnection", Scene::ClosedPort, 14},
    {"NoAnswer", Scene::ServerClosingMidAnswer, 15},
    {"ShortLine", Scene::ShortLine, 217},
    // A logged outcome whose line cannot be written is a failure, whatever the option says.
    {"LogLineUnwritable", Scene::UnwritableLog, 217},
};

class OutcomeStatus : public RelayFixture {
 protected:
  int runWith(const StatusCase& c, std::vector<EnvironmentChange> environment) {
    std::string working = prepare(c.scene);
    // Early mode: the answered and no-answer rows need not wait for the pause.
    environment.push_back({"PLOMIR_EARLY_ANSWER", "1"});
    int status = runRelay(working, {}, std::move(environment));
    stopServer();
    startAfresh();
    return status;
  }

  // Lays out the files and the server; gives the working folder.
  std::string prepare(Scene scene) {
    testserver::ServerScript script;
    switch (scene) {
      case Scene::PerUserWithoutId:
        return temp.at("Orbelanta/Plomir");
      case Scene::NoCommandFile:
        return sharedFolder();
      case Scene::EmptyCommandFile:
        writeBytes(sharedCommand(), "");
        return sharedFolder();
      case Scene::NoHost:
        writeBytes(sharedCommand(), "x||3434|STATUS");
        return sharedFolder();
      case Scene::ClosedPort:
        writeBytes(sharedCommand(), "x|127.0.0.1|" + testserver::closedPort() + "|STATUS");
        return sharedFolder();
      case Scene::UnwritableLog:
        writeBytes(temp.at("apps/Log"), "a file where the log folder belongs");
        return sharedFolder();
      case Scene::ShortLine:
        writeBytes(sharedCommand(), "x|127.0.0.1|3434");
        return sharedFolder();
      case Scene::ServerClosingMidAnswer:
        script.answerMode = testserver::AnswerMode::CloseBeforeAnswerEnd;
        break;
      case Scene::AnsweringServer:
        break;
    }
    serve(script);
    commandServer("STATUS");
    return sharedFolder();
  }
};

TEST_F(OutcomeStatus, EachOutcomeExitsWithItsOwnStatus) {
  for (const StatusCase& c : Cases)
    EXPECT_EQ(runWith(c, {{"PLOMIR_OUTCOME_STATUS", "1"}}), c.status) << c.name;
}

TEST_F(OutcomeStatus, AnyOtherValueKeepsZeroForEveryOutcome) {
  for (const char* value : {"yes", "", "0", "\xef\xbc\x91"}) {
    for (const StatusCase& c : Cases) {
      int expected = c.status == 217 ? 217 : 0;
      EXPECT_EQ(runWith(c, {{"PLOMIR_OUTCOME_STATUS", value}}), expected) << c.name << value;
    }
  }
}

TEST_F(OutcomeStatus, TheTraceShowsTheOptionAndTheStatusGiven) {
  std::filesystem::path logFolder = temp.path() / "apps" / "Log" / "Plomir";
  EXPECT_EQ(runRelay(sharedFolder(), {}, {{"PLOMIR_OUTCOME_STATUS", "1"}, {"PLOMIR_TRACE", "1"}}),
            11);
  std::string trace;
  for (const auto& entry : std::filesystem::directory_iterator(logFolder))
    if (entry.path().extension() == ".trace") trace += readBytes(entry.path());
  // The build's own version text, "-unreleased" included when it is not a release.
  EXPECT_NE(trace.find(" start: version=" PLOMIR_VERSION ", "), std::string::npos) << trace;
  EXPECT_NE(trace.find(", outcome-status=on, "), std::string::npos) << trace;
  EXPECT_NE(trace.find(" end: outcome=\" - ARQUIVO DE COMANDOS NAO EXISTE\", exit=11\r\n"),
            std::string::npos)
      << trace;
}

}  // namespace
}  // namespace plomir::testing
