// plomir-check as support staff use it: one set-up a row, healthy or with one fault, each
// asserting the findings that matter and the exit status, never a snapshot of the whole output.
#include <functional>
#include <random>

#include "src/check/check.h"
#include "tests/relay_fixture.h"

namespace plomir::testing {
namespace {

// Runs the check as a separate process against set-ups built on disk, then looks for single
// findings in its standard output beside its exit status. The two table tests share one path: the
// loop clears the last row's set-up, the row's function writes files and fills the arguments and
// environment changes, the check runs, and the test server is stopped before the results are
// judged. In the table of faults a row starts a server only if it needs one; in the second table
// the loop starts it first, because rows ask for its port. The other tests each hold one set-up
// with several findings.
class Check : public RelayFixture {
 protected:
  // Matches a plain, case-sensitive piece of standard output, not a whole line. It returns an
  // AssertionResult rather than a bool so that a failed EXPECT_TRUE prints the text sought and all
  // the output.
  static ::testing::AssertionResult says(const ProcessResult& result, const std::string& line) {
    if (result.standardOutput.find(line) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no \"" << line << "\" in:\n" << result.standardOutput;
  }
};

TEST_F(Check, AHealthySetUpPassesUpToTheGreetingAndChangesNoFile) {
  serve({});
  commandServer("STATUS");
  // An answer already in place, so that a check which wrote to or emptied the response file while
  // probing it would show in the comparison at the end.
  writeBytes(sharedResponse(), "earlier\r\n");
  ProcessResult result = runCheck();
  EXPECT_EQ(result.exitStatus, CheckPassedStatus) << result.standardOutput;
  EXPECT_TRUE(says(result, "ok    version: plomir-check " PLOMIR_VERSION));
  EXPECT_TRUE(says(result, "note  account: the write probes below show what "));
  EXPECT_TRUE(says(result, "ok    command file: "));
  // The length of STATUS, six letters. The command is reported by its size alone, which is why the
  // word itself must not occur anywhere in the output.
  EXPECT_TRUE(says(result, "a command of 6 bytes"));
  EXPECT_TRUE(says(result, "ok    connect: "));
  EXPECT_TRUE(says(result, "ok    greeting: with its marker"));
  EXPECT_TRUE(says(result, "summary: the relay would reach its server"));
  EXPECT_EQ(result.standardOutput.find("STATUS"), std::string::npos) << "never the command";
  stopServer();
  // Read after the server has stopped, so no late command can slip in behind the assertion. The
  // check goes as far as the greeting and ends there.
  EXPECT_TRUE(server->commands().empty()) << "no command was sent";
  EXPECT_EQ(readBytes(sharedResponse()), "earlier\r\n");
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "apps" / "Log")) << "no log folder made";
}

TEST_F(Check, EachFaultIsAFailLineAndStatusOne) {
  struct Row {
    std::string name;
    // Gets both lists empty and adds only what its fault needs. A row that leaves the arguments
    // alone runs the check with none, so it finds its server through the command file.
    std::function<void(std::vector<std::string>&, std::vector<EnvironmentChange>&)> setUp;
    std::string finding;
  };
  std::vector<Row> rows = {
      {"no command file and no server",
       [this](auto&, auto&) { std::filesystem::create_directories(integrationFolder()); },
       "FAIL  server: none to check"},
      {"a refused port",
       [this](auto&, auto&) {
         // Bars part the fields: the host is second, the port third, the command fourth. The row
         // with a short command line stops after the port, so it has three fields and no command.
         writeBytes(sharedCommand(), "x|127.0.0.1|" + testserver::closedPort() + "|STATUS\r\n");
       },
       "refused"},
      {"a greeting without the marker",
       [this](auto&, auto&) {
         // Only the greeting's text changes, not the way it ends, which keeps this fault apart
         // from the next row's, where the end byte 0x03 never comes.
         testserver::ServerScript script;
         script.greeting = "Ola";
         serve(script);
         commandServer("STATUS");
       },
       "FAIL  greeting: without the marker"},
      {"a greeting that the server closes before its end byte",
       [this](auto&, auto&) {
         testserver::ServerScript script;
         script.greetingMode = testserver::GreetingMode::CloseBeforeGreetingEnd;
         serve(script);
         commandServer("STATUS");
       },
       "FAIL  greeting: did not end with 0x03 (closed)"},
      // A name from outside reaches the console escaped, never as a terminal's control bytes.
      {"a host holding an escape sequence",
       [](std::vector<std::string>& arguments, auto&) {
         // The hex escape stops at the bracket, which is no hex digit, so the host begins with the
         // single byte 0x1B. The finding expects four printable characters, \x1B, in its place.
         arguments = {"--server", "\x1B[2Jevil:3434"};
       },
       "\"\\x1B[2Jevil\" port"},
      {"a short command line",
       [this](auto&, auto&) { writeBytes(sharedCommand(), "x|127.0.0.1|3434\r\n"); },
       "FAIL  command file: "},
      {"a missing response folder",
       [this](std::vector<std::string>& arguments, auto&) {
         // Off Windows the drive root is an ordinary folder that the test has to make; with it
         // there, what is missing is the integration folder and not the whole drive.
         if (!windowsBuild()) std::filesystem::create_directories(driveRoot());
         // The closed port is a fault as well, so the exit status alone would not prove that the
         // missing folder was noticed; the finding does.
         arguments = {"--server", "127.0.0.1:" + testserver::closedPort()};
       },
       "FAIL  response folder: "},
      {"a settings mistake",
       [this](auto&, std::vector<EnvironmentChange>& environment) {
         writeBytes(temp.path() / "bad.ini", "[relay]\ntrace = maybe\n");
         environment.push_back({"PLOMIR_SETTINGS", temp.at("bad.ini")});
       },
       "line 2: trace must be on or off"},
      {"a settings mistake beside the relay that --relay names",
       [this](std::vector<std::string>& arguments, std::vector<EnvironmentChange>& environment) {
         std::filesystem::create_directories(temp.path() / "Plomir");
         // The row puts only the settings file there, no program: the folder part of the --relay
         // path is enough to find it.
         writeBytes(temp.path() / "Plomir" / "plomir-relay.ini", "[relay]\nearly-answer = soon\n");
         arguments = {"--relay", temp.at("Plomir/plomir-relay.exe")};
         environment.push_back({"PLOMIR_SETTINGS", std::nullopt});
       },
       "line 2: early-answer must be on or off"},
      // The check once crashed here, judging the server from the sections read before the
      // mistake; the relay never connects after a settings failure, so neither does the check.
      {"a pin mode without pins, followed by another section",
       [this](std::vector<std::string>& arguments, std::vector<EnvironmentChange>& environment) {
         writeBytes(temp.path() / "bad.ini", "[server 127.0.0.1]\ntls = pin\n[relay]\n");
         environment.push_back({"PLOMIR_SETTINGS", temp.at("bad.ini")});
         // Nothing listens on this port, so a check that connected after all would report a
         // refusal where the note is expected.
         arguments = {"--server", "127.0.0.1:" + testserver::closedPort()};
       },
       "note  server: not checked: every run ends with 217 before connecting"},
      {"a malformed TLS option",
       [](auto&, std::vector<EnvironmentChange>& environment) {
         environment.push_back({"PLOMIR_TLS", "yes"});
       },
       "FAIL  tls option: PLOMIR_TLS"},
      // The relay ends every run with 217 (tls-config) before it connects: so must the check.
      {"a malformed TLS option holds the check back from the server",
       [](std::vector<std::string>& arguments, std::vector<EnvironmentChange>& environment) {
         environment.push_back({"PLOMIR_TLS", "bogus"});
         arguments = {"--server", "127.0.0.1:" + testserver::closedPort()};
       },
       "note  server: not checked: every run ends with 217 before connecting"},
      {"the per-user layout without a user id",
       [this](std::vector<std::string>& arguments, auto&) {
         // A folder under Orbelanta selects the per-user layout, and without --user there is no id
         // to go with it.
         std::filesystem::create_directories(temp.path() / "Orbelanta" / "relay");
         arguments = {"--folder", temp.at("Orbelanta/relay")};
       },
       "FAIL  user: "},
      {"a wrong call", [](std::vector<std::string>& arguments, auto&) { arguments = {"--x"}; },
       "usage: plomir-check"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Comes before the row's set-up, which writes into the cleared folders; the other way round it
    // would wipe the fault just made.
    startAfresh();
    std::vector<std::string> arguments;
    std::vector<EnvironmentChange> environment;
    row.setUp(arguments, environment);
    ProcessResult result = runCheck(arguments, environment);
    // Also reached by rows that started no server, so it must do no harm then.
    stopServer();
    // The usage row is picked out by its name, so renaming it there means renaming it here, or
    // status one would be expected of it.
    EXPECT_EQ(result.exitStatus,
              row.name == "a wrong call" ? CheckUsageStatus : CheckFoundProblemsStatus)
        << result.standardOutput;
    EXPECT_TRUE(says(result, row.finding));
    // Asked of every row, although only one puts an escape byte in.
    EXPECT_EQ(result.standardOutput.find('\x1B'), std::string::npos) << result.standardOutput;
  }
}

// The check reads --folder as a relay started there would read its working folder, and says
// what a newcomer's set-up needs said.
TEST_F(Check, ReadsTheFolderAsTheRelayWouldAndSaysWhatANewcomerNeeds) {
  std::string rootFolder;  // made on the real C: under Wine, removed at the end
  struct Row {
    std::string name;
    std::function<void(std::vector<std::string>&, std::vector<EnvironmentChange>&)> setUp;
    std::string finding;
    // Needed per row, since this table mixes passing set-ups that earn a note with failing ones.
    int status;
  };
  // On Windows turns C:/a/b into C:\a\b, the form the check prints; elsewhere it changes nothing.
  auto native = [](const std::string& path) {
    return std::filesystem::path(path).make_preferred().string();
  };
  // Round brackets matter: they mean one copy of the character. With braces the 1 would become a
  // character of its own and the string would hold two.
  std::string separator(1, windowsBuild() ? '\\' : '/');
  // Worked out once, before the loop, so it relies on startAfresh keeping the same paths. The
  // closing quote straight after the folder also proves that a trailing separator was dropped.
  std::string shared = "working folder \"" + native(sharedFolder()) + "\", base folder \"" +
                       native(temp.at("apps")) + "\"";
  std::vector<Row> rows = {
      {"a folder that does not exist",
       [this](auto& arguments, auto&) {
         arguments = {"--folder", temp.at("none")};
       },
       "no such folder", CheckFoundProblemsStatus},
      {"a trailing separator",
       [&](auto& arguments, auto&) {
         // The port is asked for when the row runs, not when the table is built, because the loop
         // starts a new server for each row.
         arguments = {"--folder", native(sharedFolder()) + separator, "--server",
                      "127.0.0.1:" + serverPort()};
       },
       shared, CheckPassedStatus},
      {"the folder as a relative path",
       [&](auto& arguments, auto&) {
         // Matches the same text as the row before only because runCheck starts the check in the
         // shared folder.
         arguments = {"--folder", ".", "--server", "127.0.0.1:" + serverPort()};
       },
       shared, CheckPassedStatus},
      {"--help", [](auto& arguments, auto&) { arguments = {"--help"}; }, "usage: plomir-check",
       CheckPassedStatus},
      {"/?", [](auto& arguments, auto&) { arguments = {"/?"}; }, "usage: plomir-check",
       CheckPassedStatus},
      {"--relay naming the relay's folder",
       [this](auto& arguments, auto& environment) {
         writeBytes(temp.path() / "Plomir" / "plomir-relay.ini", "[relay]\ntrace = maybe\n");
         arguments = {"--relay", temp.at("Plomir")};
         environment.push_back({"PLOMIR_SETTINGS", std::nullopt});
       },
       "line 2: trace must be on or off", CheckFoundProblemsStatus},
      {"a relative PLOMIR_SETTINGS, read from the folder as the relay reads it",
       [this](auto& arguments, auto& environment) {
         // The file lies in the folder named by --folder, not in the one the check was started in,
         // so finding its mistake proves which of the two the relative path is resolved against.
         writeBytes(temp.path() / "other" / "relative.ini", "[relay]\ntrace = maybe\n");
         arguments = {"--folder", temp.at("other")};
         environment.push_back({"PLOMIR_SETTINGS", "relative.ini"});
       },
       "line 2: trace must be on or off", CheckFoundProblemsStatus},
      {"a settings file saved with another extension",
       [this](auto& arguments, auto& environment) {
         writeBytes(temp.path() / "Plomir" / "plomir-relay.ini.txt", "[relay]\ntrace = on\n");
         arguments = {"--relay", temp.at("Plomir"), "--server", "127.0.0.1:" + serverPort()};
         environment.push_back({"PLOMIR_SETTINGS", std::nullopt});
       },
       "note  settings: \"plomir-relay.ini.txt\" beside the relay is not read", CheckPassedStatus},
      {"a section for the port under another host text",
       [this](auto&, auto& environment) {
         writeBytes(temp.path() / "sections.ini",
                    "[server 127.0.0.1:" + serverPort() + "]\nconnect-timeout = 5\n");
         environment.push_back({"PLOMIR_SETTINGS", temp.at("sections.ini")});
         writeBytes(sharedCommand(), "x|localhost|" + serverPort() + "|STATUS\r\n");
       },
       "does not apply", CheckPassedStatus},
      {"a user id in the shared layout",
       [this](auto& arguments, auto&) {
         arguments = {"--user", "17", "--server", "127.0.0.1:" + serverPort()};
       },
       "note  user: --user counts only in the per-user layout", CheckPassedStatus},
  };
  if (windowsBuild()) {
    // Windows takes a backslash before a quote as an escaped quote, so "C:\x\" arrives as C:\x
    // with a stray quote at its end. The check has to drop it to report the plain folder.
    rows.push_back({"a quoted folder with a trailing separator, as Windows hands it over",
                    [&](auto& arguments, auto&) {
                      // Last: the escaped quote would take the arguments after it in.
                      arguments = {"--server", "127.0.0.1:" + serverPort(), "--folder",
                                   "\"" + native(sharedFolder()) + "\\\""};
                    },
                    shared, CheckPassedStatus});
    // The base folder here is C:\, which already ends in a separator; joining \Log\Plomir to it
    // gives the doubled C:\\Log\Plomir, shown beside the path Windows makes of it.
    rows.push_back({"a folder at the drive's root, whose log folder Windows folds",
                    [this, &rootFolder](auto& arguments, auto&) {
                      // The random number keeps runs on the same machine from sharing a folder.
                      // The name goes into the outer variable so that the clean-up after the loop
                      // can find it.
                      rootFolder = "C:\\PlomirCheck" + std::to_string(std::random_device{}());
                      std::filesystem::create_directories(rootFolder);
                      arguments = {"--folder", rootFolder, "--server", "127.0.0.1:" + serverPort()};
                    },
                    "log folder: C:\\\\Log\\Plomir (Windows reads it as C:\\Log\\Plomir)",
                    CheckPassedStatus});
    rows.push_back({"a folder typed in another letter case",
                    [this](auto& arguments, auto&) {
                      // Made as Orbelanta but passed as ORBELANTA: Windows opens the same folder,
                      // so the layout must be recognised without regard to letter case.
                      std::filesystem::create_directories(temp.path() / "Orbelanta" / "relay");
                      arguments = {"--folder", temp.at("ORBELANTA\\relay"), "--user", "17",
                                   "--server", "127.0.0.1:" + serverPort()};
                    },
                    "layout per-user", CheckPassedStatus});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    startAfresh();
    // Must come before the row's set-up, which reads the server's port.
    serve({});
    // The integration folders of both layouts exist for every row, so a missing response folder
    // cannot spoil the status a row expects.
    std::filesystem::create_directories(integrationFolder());
    std::filesystem::create_directories(driveRoot() + "/Orbelanta/Utilitarios/Ponte/Integracao");
    std::vector<std::string> arguments;
    std::vector<EnvironmentChange> environment;
    row.setUp(arguments, environment);
    ProcessResult result = runCheck(arguments, environment);
    stopServer();
    EXPECT_EQ(result.exitStatus, row.status) << result.standardOutput;
    EXPECT_TRUE(says(result, row.finding));
  }
  // Still empty when the drive-root row was not added. That folder lies outside the temporary one,
  // so it needs its own removal.
  if (!rootFolder.empty()) std::filesystem::remove_all(rootFolder);
}

// No command file is written: --server gives the host and port, --user the id that turns up in
// plomir_17.txt. That file is reported missing, yet the status is still a pass.
TEST_F(Check, TheServerArgumentAndTheUserIdStandForWhatTheCommandFileWouldSay) {
  serve({});
  std::filesystem::create_directories(driveRoot() + "/Orbelanta/Utilitarios/Ponte/Integracao");
  std::filesystem::create_directories(temp.path() / "Orbelanta" / "relay");
  ProcessResult result = runCheck({"--folder", temp.at("Orbelanta/relay"), "--user", "17",
                                   "--server", "localhost:" + serverPort()});
  EXPECT_EQ(result.exitStatus, CheckPassedStatus) << result.standardOutput;
  EXPECT_TRUE(says(result, "layout per-user"));
  EXPECT_TRUE(says(result, "plomir_17.txt: missing"));
  EXPECT_TRUE(says(result, "ok    greeting: with its marker"));
}

TEST_F(Check, AFolderNameOutsideAsciiIsShownAsItIs) {
  if (!windowsBuild()) GTEST_SKIP() << "the Windows code page and console path";
  serve({});
  std::filesystem::create_directories(integrationFolder());
  // The bytes C3 A9 are one accented letter in UTF-8; u8path reads them as such whatever the code
  // page, where a plain narrow string would be read in that code page.
  std::filesystem::path folder = temp.path() / std::filesystem::u8path("Caf\xC3\xA9") / "relay";
  std::filesystem::create_directories(folder);
  std::u8string utf8 = folder.u8string();
  // u8string yields char8_t characters, which do not convert to std::string by themselves, so the
  // bytes are copied over one by one, unchanged.
  std::string quotedFolder = "\"" + std::string(utf8.begin(), utf8.end()) + "\"";
  ProcessResult result =
      runCheck({"--folder", quotedFolder, "--server", "127.0.0.1:" + serverPort()});
  EXPECT_EQ(result.exitStatus, CheckPassedStatus) << result.standardOutput;
  // Redirected, the output is UTF-8 whatever the code page.
  EXPECT_TRUE(says(result, "Caf\xC3\xA9"));
}

}  // namespace
}  // namespace plomir::testing
