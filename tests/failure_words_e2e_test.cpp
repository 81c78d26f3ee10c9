// Every failure word that support's table lists reaches a trace, from a real run wherever one
// can be made here; the others (system-libraries, tls-setup, other, and working-folder on
// Windows) are rows of the run's unit tests, through the platform seam.
#include <ctime>
#include <functional>

#include "tests/relay_fixture.h"
#include "tests/support/unopenable.h"

namespace plomir::testing {
namespace {

constexpr int LimitBytes = 4000;

class FailureWords : public RelayFixture {
 protected:
  std::unique_ptr<Unopenable> held;

  std::filesystem::path temporary() const { return temp.path() / "tmp"; }

 protected:
  // Every trace line of the run, wherever the trace wen
  std::string traces() const {
    std::string text;
    for (const std::filesystem::path& folder :
         {temp.path() / "apps" / "Log" / "Plomir", temporary()}) {
      if (!std::filesystem::is_directory(folder)) continue;
      for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".trace") text += readBytes(entry.path());
    }
    return text;
  }

  // Today's and tomorrow's log files past the file-size limit (a run near midnight may use
  // the next day's name).
  void oversizeLogs() {
    std::filesystem::path folder = temp.path() / "apps" / "Log" / "Plomir";
    std::filesystem::create_directories(folder);
    std::time_t now = std::time(nullptr);
    for (std::time_t day : {now, now + 24 * 3600}) {
      char name[32];
      std::strftime(name, sizeof name, "Plomir_%d%m%y.log", std::localtime(&day));
      writeBytes(folder / name, std::string(2 * LimitBytes, 'x'));
    }
  }
};

struct Row {
  std::string word;
  bool linuxOnly;
  // Sets the fault up; returns what the run needs beyond the trace: variables and a wrapper.
  std::function<void(std::vector<EnvironmentChange>&, std::vector<std::string>&)> setUp;
};

TEST_F(FailureWords, EachWordOfSupportsTableIsTraced) {
  std::vector<std::string> fileSizeLimit = {"/usr/bin/prlimit",
                                            "--fsize=" + std::to_string(LimitBytes)};
  std::vector<Row> rows = {
      {"working-folder", true,
       [this](auto&, auto&) {
         // A run started in a folder that is then removed cannot read its own folder.
         std::filesystem::create_directories(sharedFolder());
       }},
      {"command-file-open", false,
       [this](auto&, auto&) {
         std::filesystem::create_directories(integrationFolder());
         held = makeUnopenable(sharedCommand());
       }},
      {"command-file-line-short", false,
       [this](auto&, auto&) { writeBytes(sharedCommand(), "x|127.0.0.1|1\r\n"); }},
      {"log-open", false,
       [this](auto&, auto&) {
         std::time_t now = std::time(nullptr);
         for (std::time_t day : {now, now + 24 * 3600}) {
           char name[32];
           std::strftime(name, sizeof name, "Plomir_%d%m%y.log", std::localtime(&day));
           std::filesystem::create_directories(temp.path() / "apps" / "Log" / "Plomir" / name);
         }
       }},
      {"log-write", true,
       [&](auto&, std::vector<std::string>& wrapper) {
         oversizeLogs();
         wrapper = fileSizeLimit;
       }},
      {"response-reset", false,
       [this](auto&, auto&) {
         serve({});
         commandServer("STATUS");
         std::filesystem::create_directories(sharedResponse());
       }},
      {"response-write", true,
       [&](auto&, std::vector<std::string>& wrapper) {
         testserver::ServerScript script;
         script.answer = testserver::patternAnswer(2 * LimitBytes);
         serve(std::move(script));
         commandServer("STATUS");
         wrapper = fileSizeLimit;
       }},
      {"settings", false,
       [](std::vector<EnvironmentChange>& environment, auto&) {
         environment.push_back({"PLOMIR_CONNECT_TIMEOUT", "0"});
       }},
      {"tls-config", false,
       [](std::vector<EnvironmentChange>& environment, auto&) {
         environment.push_back({"PLOMIR_TLS", "yes"});
       }},
  };
  for (const Row& row : rows) {
    if (row.linuxOnly && windowsBuild()) continue;
    SCOPED_TRACE(row.word);
    startAfresh();
    std::filesystem::create_directories(temporary());
    std::string tmp = temporary().string();
    std::vector<EnvironmentChange> environment = {
        {"PLOMIR_TRACE", "1"}, {"TMPDIR", tmp}, {"TMP", tmp}, {"TEMP", tmp}};
    std::vector<std::string> wrapper;
    row.setUp(environment, wrapper);
    std::string working = sharedFolder();
    if (row.word == "working-folder") {
      // The relay starts in the folder through a shell that removes it firs
      wrapper = {"/bin/sh", "-c", "rmdir \"$PWD\" && exec \"$0\""};
    }
    EXPECT_EQ(runRelay(working, {}, environment, wrapper), 217);
    stopServer();
    held.reset();
    EXPECT_NE(traces().find(" end: failure=" + row.word + ", "), std::string::npos) << traces();
  }
}

}  // namespace
}  // namespace plomir::testing
