/*
 * Performs whole runs against a fake clock, server and system, with real files in a temporary
 * folder, and checks what each run leaves behind: its outcome or failure, log, response file,
 * trace, event entries and the bytes the server got. A test writes the command file, scripts the
 * server, adjusts a RunWorld where needed, then builds and performs a RelayRun. The run is kept in
 * the fixture so that its context can be read afterwards. Server, system and files also outlast a
 * run, so tests that loop over cases put back what the last round changed.
 */
#include "src/relay/run.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <regex>
#include <utility>

#include "src/base/failure.h"
#include "src/platform/access.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_server.h"
#include "tests/support/fake_system.h"
#include "tests/support/run_failure.h"
#include "tests/support/scripted_tls.h"
#include "tests/support/temp_folder.h"

namespace plomir {
namespace {

using testing::FakeServer;
using testing::readBytes;
using testing::writeBytes;

// Saturday 14 December 2024, 09:37:05.250. The log stamps, the "141224" in file names and the
// trace times expected below all come from this moment.
constexpr platform::LocalTime Start{2024, 12, 14, 9, 37, 5, 250, 6};

// Supplies the world of a run and the paths it should use. By default the trace is off, the
// settings are untouched and no event writer is set, so a test turns on just what it examines.
class RelayRunTest : public ::testing::Test {
 protected:
  // Fixes the regional settings, so that stamps read "14/12/2024 09:37:05" whatever the machine's
  // own settings are.
  StampSettings brazilian() {
    StampSettings settings;
    settings.shortDatePattern = "dd/MM/yyyy";
    settings.hourLeadingZero = true;
    return settings;
  }

  // The result holds references to the fixture's system and clock and to the given trace, so these
  // must outlive the run. Tests change the returned value before moving it into a run. The "tmp"
  // folder is only named here; a test that expects a trace in it has to create it.
  RunWorld world(const std::string& workingFolder, const std::string& argument, Trace& traceTo) {
    return RunWorld{
        .system = system,
        .workingFolder = workingFolder,
        .userId = {argument},
        .clock = clock,
        .stampSettings = brazilian(),
        .timings = ExchangeTimings{},
        .busyWait = platform::BusyWait{},
        .trace = traceTo,
        .traceFacts = {.temporaryFolder = {temp.at("tmp")}},
    };
  }

  // The run is stored before it is performed, so it stays available even when perform throws.
  Outcome perform(const std::string& workingFolder, const std::string& argument = "") {
    run = std::make_unique<RelayRun>(world(workingFolder, argument, trace));
    return run->perform();
  }

  std::string sharedFolder() { return temp.at("apps/relay"); }
  std::string sharedLog() { return temp.at("apps/Log/Plomir/Plomir_141224.log"); }
  std::string sharedCommand() { return temp.at("c/Gavrusel/Server/Integracao/plomir.txt"); }
  std::string sharedResponse() {
    return temp.at("c/Gavrusel/Server/Integracao/retorno_plomir.txt");
  }

  // The order of these members matters. The system's drive root is taken from temp, the trace and
  // the server use the clock, and the run comes last so that it is destroyed before everything it
  // refers to.
  testing::TempFolder temp;
  testing::FakeClock clock{{Start}};
  Trace trace{false, 1, clock};
  FakeServer server{clock};
  testing::FakeSystem system{server, PathStyle{'/', temp.at("c")}};
  std::unique_ptr<RelayRun> run;
  const RunContext& context() const { return run->context(); }
};

TEST_F(RelayRunTest, PerUserLayoutWithoutUserIdLogsUserMissing) {
  // An empty argument and three that hold a separator or a colon must end alike, since readUserId
  // turns the latter into an empty id.
  for (const char* argument : {"", "../17", "a\\b", "c:x"}) {
    // Without this, lines of earlier rounds would stay in the log and the comparison with a single
    // line would fail.
    std::filesystem::remove_all(temp.at("Orbelanta/Log"));
    EXPECT_EQ(perform(temp.at("Orbelanta/Plomir"), argument), Outcome::UserMissing);
    EXPECT_EQ(readBytes(temp.at("Orbelanta/Log/Plomir/Plomir_141224.log")),
              "14/12/2024 09:37:05 - DADOS INSUF.(USUARIO)\r\n");
    EXPECT_EQ(context().commandFile, "") << "the command file is not looked for";
  }
}

// Who else can get at the command and response files shows in the trace, and is read only for
// it: a run without the trace asks the system nothing more.
TEST_F(RelayRunTest, TracesWhoElseCanGetAtTheFilesOnlyWhenTracing) {
  // The fields are split at the bar: after the first come the host, the port and the command.
  writeBytes(sharedCommand(), "x|10.1.1.1|3434|STATUS");
  for (bool traced : {false, true}) {
    std::filesystem::remove_all(temp.at("apps/Log"));
    int asked = 0;
    Trace runTrace(traced, 42, clock);
    RunWorld tracedWorld = world(sharedFolder(), "", runTrace);
    // The owner, ending in 1002, is not the running account, ending in 1001, hence "owner=other".
    // The entry for AU, the authenticated users, is what makes "others=write".
    system.accessList = [&](const std::string&) -> std::optional<std::string> {
      ++asked;
      return "O:S-1-5-21-9-9-9-1002D:(A;;FA;;;S-1-5-21-9-9-9-1002)(A;;0x1301bf;;;AU)";
    };
    system.account = "S-1-5-21-9-9-9-1001";
    server.toSend = {"Conectado\x03", "OK\x03"};
    run = std::make_unique<RelayRun>(std::move(tracedWorld));
    EXPECT_EQ(run->perform(), Outcome::AnswerWritten);
    // The run sits in the fixture but refers to this round's trace, so it is dropped before that
    // trace goes out of scope.
    run.reset();
    // One question is for the command file when it is read and one for the response file when it
    // is reset; writing the answer asks nothing. With the trace off, fileAccess returns before it
    // reaches the system.
    EXPECT_EQ(asked, traced ? 2 : 0);
    if (!traced) continue;
    std::string trace = readBytes(temp.at("apps/Log/Plomir/Plomir_141224.trace"));
    for (const char* event : {" command-file: ", " response-reset: "}) {
      std::size_t line = trace.find(event);
      ASSERT_NE(line, std::string::npos) << trace;
      // The search is cut at the line's end, so that a match on some other line cannot pass for
      // this one.
      EXPECT_NE(trace.substr(line, trace.find('\n', line) - line).find("owner=other, others=write"),
                std::string::npos)
          << trace;
    }
  }
}

TEST_F(RelayRunTest, TracesWhyAUserIdCountsAsMissing) {
  struct Case {
    std::string argument;
    bool unrepresentable;
    std::string line;
  };
  // The third row has an empty argument too, yet the reason given must be the character that could
  // not be represented and not the emptiness.
  for (const Case& c :
       {Case{"", false, "user: missing=empty"}, Case{"a/b", false, "user: missing=holds \\ / or :"},
        Case{"", true, "user: missing=holds a character the code page lacks"},
        Case{"17", false, "user: id=\"17\""}}) {
    std::filesystem::remove_all(temp.at("Orbelanta/Log"));
    Trace traced(true, 42, clock);  // one per run, as in the program; closed after it
    RunWorld tracedWorld = world(temp.at("Orbelanta/Plomir"), c.argument, traced);
    tracedWorld.userId.unrepresentable = c.unrepresentable;
    run = std::make_unique<RelayRun>(std::move(tracedWorld));
    // The outcome is not compared, because the row with a usable id gets further than the others;
    // only the user line counts here.
    run->perform();
    run.reset();
    std::string trace = readBytes(temp.at("Orbelanta/Log/Plomir/Plomir_141224.trace"));
    // The leading blank and the line end pin the whole text, so a reason with more words after it
    // would not match.
    EXPECT_NE(trace.find(" " + c.line + "\r\n"), std::string::npos) << trace;
  }
}

// The blanks around the 7 belong to the id and must appear in both file names, and the answer must
// land beside the command file it belongs to.
TEST_F(RelayRunTest, PerUserLayoutReadsTheUsersOwnCommandFile) {
  writeBytes(temp.at("c/Orbelanta/Utilitarios/Ponte/Integracao/plomir_ 7 .txt"),
             "x|10.1.1.1|3434|STATUS\r\n");
  EXPECT_EQ(perform(temp.at("Orbelanta/Plomir"), " 7 "), Outcome::AnswerWritten);
  EXPECT_EQ(readBytes(temp.at("c/Orbelanta/Utilitarios/Ponte/Integracao/retorno_plomir_ 7 .txt")),
            "OK\r\n");
}

// Private files count in the per-user layout only, and need the running account: without it
// the run ends before the command file is read.
TEST_F(RelayRunTest, PrivateFilesAskForTheAccountInThePerUserLayoutOnly) {
  struct Case {
    std::string folder;
    std::string account;
    std::optional<Outcome> outcome;  // none: a file-owner failure
    bool asked;
  };
  // The files are created by this very process, so the account given to the private-file check has
  // to be the real one.
  std::string own = platform::accountSid();
  writeBytes(sharedCommand(), "x|10.1.1.1|3434|STATUS");
  writeBytes(temp.at("c/Orbelanta/Utilitarios/Ponte/Integracao/plomir_17.txt"),
             "x|10.1.1.1|3434|STATUS");
  for (const Case& c :
       std::vector<Case>{{temp.at("Orbelanta/Plomir"), own, Outcome::AnswerWritten, true},
                         {sharedFolder(), own, Outcome::AnswerWritten, false},
                         {temp.at("Orbelanta/Plomir"), "", std::nullopt, true}}) {
    // Server and system are shared by the three rows. Without this, bytes received or questions
    // asked in an earlier row would be counted in a later one.
    server.received.clear();
    server.toSend = {"Conectado\x03", "OK\x03"};
    system.asked.clear();
    system.account = c.account;
    RunWorld privately = world(c.folder, "17", trace);
    // The switch is on in every row, so it is the layout alone that decides whether the account is
    // asked for.
    privately.settings.run.switches[options::runSwitchIndex(options::PrivateFiles)].on = true;
    run = std::make_unique<RelayRun>(std::move(privately));
    if (c.outcome) {
      EXPECT_EQ(run->perform(), *c.outcome) << c.folder;
    } else {
      // With an empty account, filesLocated throws before the command file is opened, so no server
      // is known yet and nothing can be sent.
      std::optional<RunFailure> failure = testing::failureOf([&] { run->perform(); });
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->kind(), FailureKind::FileOwner);
      EXPECT_EQ(server.received, "") << "nothing goes out";
    }
    // The trace is off here, so fileAccess never asks for the account and any question comes from
    // the private-file step.
    EXPECT_EQ(system.wasAsked("account"), c.asked) << c.folder;
  }
}

// The shared layout has one command file for everybody. No such file is written here, so the run
// ends by looking for it, which shows the path it chose.
TEST_F(RelayRunTest, SharedLayoutIgnoresTheArgument) {
  EXPECT_EQ(perform(sharedFolder(), "17"), Outcome::CommandFileMissing);
  EXPECT_EQ(context().commandFile, sharedCommand());
  EXPECT_EQ(readBytes(sharedLog()), "14/12/2024 09:37:05 - ARQUIVO DE COMANDOS NAO EXISTE\r\n");
}

TEST_F(RelayRunTest, FillsTheContextOfAnAnsweredRun) {
  writeBytes(sharedCommand(), "x|10.1.1.1|3434|STATUS");
  EXPECT_EQ(perform(sharedFolder()), Outcome::AnswerWritten);
  EXPECT_EQ(context().baseFolder, temp.at("apps"));
  EXPECT_EQ(context().host, "10.1.1.1");
  EXPECT_EQ(context().port, "3434");
  EXPECT_EQ(context().command, "STATUS");
  // The greeting was held in the same field before; it is cleared when the command goes out, so
  // only the answer is left, without its end mark.
  EXPECT_EQ(context().reply.pieces(), std::vector<std::string_view>{"OK"});
  // Only an outcome other than a written answer fills the log line.
  EXPECT_EQ(context().logLine, "");
  EXPECT_EQ(context().logFolder, temp.at("apps/Log/Plomir"));
  EXPECT_EQ(context().logFile, sharedLog());
  EXPECT_EQ(context().responseFile, sharedResponse());
  EXPECT_EQ(context().commandFile, sharedCommand());
  EXPECT_EQ(context().startStamp, "14/12/2024 09:37:05");
  EXPECT_EQ(context().dateStamp, "141224");
  EXPECT_EQ(server.connectedTo, "10.1.1.1:3434");
  // The command goes out as one line, followed by a line with a single dot.
  EXPECT_EQ(server.received, "STATUS\r\n.\r\n");
  EXPECT_EQ(readBytes(sharedResponse()), "OK\r\n");
  EXPECT_FALSE(std::filesystem::exists(sharedLog())) << "an answered run writes no log line";
}

TEST_F(RelayRunTest, EndsWithTheOutcomeOfEachWayWithoutAnAnswer) {
  struct Case {
    const char* name;
    std::optional<std::string> commandFile;
    std::deque<std::string> serverSends;
    Outcome outcome;
    std::string responseAfter;
  };
  // The response file shows how far each run got. It is emptied only after an accepted greeting,
  // so the first four rows keep the earlier text and the last two, which fail while waiting for an
  // answer, leave it empty. In the last row both end marks arrive together: the first closes the
  // greeting, the second closes an answer of no length.
  for (const Case& c : std::vector<Case>{
           {"empty command file", "", {}, Outcome::CommandFileEmpty, "earlier\r\n"},
           {"empty command", "x|h|1|", {}, Outcome::CommandDataMissing, "earlier\r\n"},
           {"greeting refused", "x|h|1|C", {"Ola\x03"}, Outcome::NoConnection, "earlier\r\n"},
           {"no greeting", "x|h|1|C", {}, Outcome::NoConnection, "earlier\r\n"},
           {"no answer", "x|h|1|C", {"Conectado\x03"}, Outcome::NoAnswer, ""},
           {"empty answer", "x|h|1|C", {"Conectado\x03\x03"}, Outcome::NoAnswer, ""},
       }) {
    // Clears the log and the response file of the row before, so each row starts from "earlier"
    // and a log of exactly one line.
    std::filesystem::remove_all(temp.path());
    writeBytes(sharedResponse(), "earlier\r\n");
    writeBytes(sharedCommand(), *c.commandFile);
    server.toSend = c.serverSends;
    EXPECT_EQ(perform(sharedFolder()), c.outcome) << c.name;
    // The message brings its own " - ", so nothing is put between it and the stamp.
    EXPECT_EQ(readBytes(sharedLog()),
              "14/12/2024 09:37:05" + std::string(outcomeMessage(c.outcome)) + "\r\n")
        << c.name;
    EXPECT_EQ(readBytes(sharedResponse()), c.responseAfter) << c.name;
  }
}

TEST_F(RelayRunTest, StampsTheStartButLogsIntoTheDayOfTheSecondReading) {
  // The two readings lie 2 ms apart across midnight. The first becomes the stamp, the second the
  // plan's date, so a line stamped 14/12 is expected in the file of 15/12.
  clock = testing::FakeClock({{2024, 12, 14, 23, 59, 59, 999, 6}, {2024, 12, 15, 0, 0, 0, 1, 0}});
  perform(sharedFolder());
  EXPECT_EQ(readBytes(temp.at("apps/Log/Plomir/Plomir_151224.log")),
            "14/12/2024 23:59:59 - ARQUIVO DE COMANDOS NAO EXISTE\r\n");
}

// A file blocks the log folder, and makeLogFolder gives up on it without a word. An answered run
// never opens the log and so succeeds.
TEST_F(RelayRunTest, AnUncreatableLogFolderFailsOnlyARunThatLogs) {
  writeBytes(temp.at("apps/Log"), "a file where the log folder belongs");
  writeBytes(sharedCommand(), "x|h|1|C");
  EXPECT_EQ(perform(sharedFolder()), Outcome::AnswerWritten);
  // Now no greeting comes. The run ends without a connection, has to log that, and fails on
  // opening the log file, whose path the failure must carry.
  server.toSend = {};
  std::optional<RunFailure> failure = testing::failureOf([&] { perform(sharedFolder()); });
  ASSERT_TRUE(failure) << "no failure";
  EXPECT_EQ(failure->kind(), FailureKind::LogOpen);
  EXPECT_EQ(failure->path(), sharedLog());
}

TEST_F(RelayRunTest, AMissingResponseFolderFailsRightAfterTheGreeting) {
  writeBytes(sharedCommand(), "x|h|1|C");
  // Connecting is the last moment to remove the folder: the command file has already been read
  // from it, and the response file is not touched until the greeting is in.
  server.onConnect = [&] { std::filesystem::remove_all(temp.at("c/Gavrusel/Server/Integracao")); };
  EXPECT_THROW(perform(sharedFolder()), RunFailure);
  EXPECT_EQ(server.received, "") << "nothing is sent after the greeting";
  // This is a failure and not an outcome, so no log line is written, although the log folder could
  // be used.
  EXPECT_FALSE(std::filesystem::exists(sharedLog()));
}

TEST_F(RelayRunTest, AFolderAtTheResponseFileFailsRightAfterTheGreeting) {
  writeBytes(sharedCommand(), "x|h|1|C");
  // A folder with the response file's name cannot be emptied as a file, so the reset after the
  // greeting throws before the command is sent.
  std::filesystem::create_directories(sharedResponse());
  EXPECT_THROW(perform(sharedFolder()), RunFailure);
  EXPECT_EQ(server.received, "");
  EXPECT_FALSE(std::filesystem::exists(sharedLog()));
}

TEST_F(RelayRunTest, AShortCommandLineFailsBeforeAnyConnection) {
  // There are three fields where four are needed. The line "x|h|1|" differs: its fourth field is
  // there but empty, which is an outcome with a log line and not a failure.
  writeBytes(sharedCommand(), "x|h|1");
  EXPECT_THROW(perform(sharedFolder()), RunFailure);
  EXPECT_EQ(server.connectedTo, "");
  EXPECT_FALSE(std::filesystem::exists(sharedLog()));
}

TEST_F(RelayRunTest, BrokenSettingsFailBeforeAnyFileAndAreTracedInTheTemporaryFolder) {
  // The command file is a good one, so nothing but the settings can stop this run.
  writeBytes(sharedCommand(), "x|h|1|C");
  // The run makes no folder for a trace opened this early, so the temporary one has to exist.
  std::filesystem::create_directories(temp.at("tmp"));
  Trace traced(true, 42, clock);
  RunWorld broken = world(sharedFolder(), "", traced);
  broken.settings.error = SettingsError{"/opt/plomir/plomir-relay.ini", 7, "unknown key colour"};
  run = std::make_unique<RelayRun>(std::move(broken));
  std::optional<RunFailure> failure = testing::failureOf([&] { run->perform(); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), FailureKind::Settings);
  EXPECT_EQ(server.connectedTo, "");
  EXPECT_FALSE(std::filesystem::exists(temp.at("apps/Log"))) << "no folder is made";
  std::string trace = readBytes(temp.at("tmp/Plomir_141224.trace"));
  // The text joins the line number and the message of the settings error, and the exit status is
  // UnhandledFailureStatus, since the failure leaves perform.
  EXPECT_NE(trace.find("end: failure=settings, path=\"/opt/plomir/plomir-relay.ini\", code=0, "
                       "text=\"line 7: unknown key colour\", exit=217\r\n"),
            std::string::npos)
      << trace;
}

TEST_F(RelayRunTest, TheServerNamedInTheCommandFileGetsItsOwnSection) {
  SettingsParse parse = parseSettings(
      "[relay]\nearly-answer = on\ntrace = on\n[server 10.1.1.1:3434]\nconnect-timeout = 7\n");
  ASSERT_FALSE(parse.error);
  // The second host has no section of its own, so it must keep a bound of 0 and not inherit the 7
  // seconds, that is 7000 ms, of the first.
  for (auto [host, timeoutMs] : {std::pair{"10.1.1.1", 7000}, std::pair{"10.1.1.2", 0}}) {
    std::filesystem::remove_all(temp.path());
    writeBytes(sharedCommand(), std::string("x|") + host + "|3434|C");
    Trace traced(true, 42, clock);
    RunWorld configured = world(sharedFolder(), "", traced);
    configured.settings.sections = parse.file;
    // The lookup finds nothing for any name, so every option comes from the file or from its
    // default.
    configured.settings.run =
        chooseRunOptions([](std::string_view) { return std::nullopt; }, parse.file.relay);
    run = std::make_unique<RelayRun>(std::move(configured));
    EXPECT_EQ(run->perform(), Outcome::AnswerWritten);
    EXPECT_EQ(server.connectTimeoutMs, timeoutMs) << host;
    // Refills the script for the second host; the first run has used up the greeting and answer
    // the fake server starts with.
    server.toSend = {"Conectado\x03", "OK\x03"};
    run.reset();
    std::string trace = readBytes(temp.at("apps/Log/Plomir/Plomir_141224.trace"));
    EXPECT_NE(trace.find("early-answer=on, early-answer-from=file:2, trace=on, "
                         "trace-from=file:3, outcome-status=off, outcome-status-from=default"),
              std::string::npos)
        << trace;
    std::string bound = timeoutMs > 0 ? "timeout-s=7, timeout-from=file:5, " : "";
    EXPECT_NE(trace.find(bound + "tls=off, tls-from=default\r\n"), std::string::npos) << trace;
  }
}

TEST_F(RelayRunTest, EachTraceLineIsWrittenWhenItsEventEndsAndCarriesItsMoment) {
  writeBytes(sharedCommand(), "x|10.1.1.1|3434|STATUS");
  // Lets the wall time move with the waits of the run; otherwise each trace line would carry the
  // starting moment.
  clock.wallFollowsMonotonic = true;
  server.replyDelayMs = 2000;  // the greeting comes 2 s after the connect
  std::string traceFile = temp.at("apps/Log/Plomir/Plomir_141224.trace");
  std::string whileWaiting;
  server.onReceive = [&] {
    // Only the first receive is of interest: the trace is read while the run is still waiting for
    // the greeting.
    if (whileWaiting.empty()) whileWaiting = readBytes(traceFile);
  };
  Trace traced(true, 42, clock);
  run = std::make_unique<RelayRun>(world(sharedFolder(), "", traced));
  EXPECT_EQ(run->perform(), Outcome::AnswerWritten);
  run.reset();
  // A run killed while it waits for the greeting keeps what happened before.
  EXPECT_NE(whileWaiting.find(" lookup: "), std::string::npos) << whileWaiting;
  EXPECT_NE(whileWaiting.find(" connect: "), std::string::npos) << whileWaiting;
  EXPECT_EQ(whileWaiting.find(" greeting: "), std::string::npos) << whileWaiting;
  std::string trace = readBytes(traceFile);
  // Gives the time written before an event's name, or an empty text when the event is absent,
  // which then fails the comparison.
  auto timeOf = [&](const std::string& event) {
    std::smatch found;
    std::regex_search(trace, found, std::regex("(\\d\\d:\\d\\d:\\d\\d\\.\\d{3}) " + event + ": "));
    return found[1].str();
  };
  EXPECT_EQ(timeOf("connect"), "09:37:05.250") << trace;
  // The start at 05.250 plus the 2 s delay of the greeting.
  EXPECT_EQ(timeOf("greeting"), "09:37:07.250") << trace;
  // The answer is read at once; the pause's rest is waited out after the received line.
  EXPECT_EQ(timeOf("received"), "09:37:07.250") << trace;
  // Six seconds after the received line, so the wait falls between receiving the answer and
  // writing it.
  EXPECT_EQ(timeOf("response-write"), "09:37:13.250") << trace;
}

// The file holds a mark of 2 bytes and 9 characters of 2 bytes each, 20 in all. The length is
// passed explicitly because the text has zero bytes in it, and the digit is written as \x31
// because a 1 right after \0 would be read as part of an octal escape.
TEST_F(RelayRunTest, TracesTheByteOrderMarkOfACommandFileThatEndsTheRunWithAShortLine) {
  // What Windows PowerShell 5 writes: UTF-16LE with a BOM and CR LF.
  writeBytes(sharedCommand(), std::string("\xFF\xFEx\0|\0h\0|\0\x31\0|\0C\0\r\0\n\0", 20));
  Trace traced(true, 42, clock);
  run = std::make_unique<RelayRun>(world(sharedFolder(), "", traced));
  std::optional<RunFailure> failure = testing::failureOf([&] { run->perform(); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), FailureKind::CommandFileLineShort);
  run.reset();
  std::string trace = readBytes(temp.at("apps/Log/Plomir/Plomir_141224.trace"));
  EXPECT_NE(trace.find(" command-file: state=line-short, size=20, bom=utf-16le\r\n"),
            std::string::npos)
      << trace;
}

// The failure words no real run can reach here (a socket library that does not start, a TLS
// set-up the system refuses, anything unforeseen), and the working folder on Windows, through
// the seams the run has for them.
TEST_F(RelayRunTest, FailuresNoRealRunCanMeetHereAreTracedAsTheirWords) {
  // A start failure is traced in the temporary folder, as no log folder is made by then. The TLS
  // rows fail later, when the client is asked for, and find the trace beside the log.
  struct Case {
    std::string word;
    std::optional<RunFailure> startFailure;
    std::function<platform::TlsClient&()> tlsClient;
    std::string traceFolder;
  };
  // Keeps the failure in its own type. Thrown through a common base it would be sliced, and
  // perform could no longer tell a RunFailure from any other exception.
  auto throwing = [](auto failure) {
    return std::function<platform::TlsClient&()>(
        [failure]() -> platform::TlsClient& { throw failure; });
  };
  for (const Case& c : std::vector<Case>{
           {"system-libraries",
            RunFailure(FailureKind::SystemLibraries, "", 10093, "x"),
            {},
            "tmp"},
           {"working-folder", RunFailure(FailureKind::WorkingFolder, "", 2, "x"), {}, "tmp"},
           {"tls-setup", std::nullopt,
            throwing(RunFailure(FailureKind::TlsSetup, "", 0x80090331, "x")), "apps/Log/Plomir"},
           {"other", std::nullopt, throwing(std::runtime_error("unforeseen")), "apps/Log/Plomir"},
       }) {
    std::filesystem::remove_all(temp.path());
    std::filesystem::create_directories(temp.at("tmp"));
    writeBytes(sharedCommand(), "x|10.1.1.1|3434|STATUS");
    Trace traced(true, 42, clock);
    RunWorld failing = world(sharedFolder(), "", traced);
    failing.startFailure = c.startFailure;
    system.tlsClient = c.tlsClient;
    // With TLS off the run would never ask for the client, and the last two rows would meet no
    // failure.
    failing.settings.environment.tls.settings.mode = TlsMode::Roots;
    failing.settings.environment.tlsSet = true;
    run = std::make_unique<RelayRun>(std::move(failing));
    // Any type is accepted, because perform traces an unforeseen exception as "other" but rethrows
    // the original one.
    EXPECT_ANY_THROW(run->perform()) << c.word;
    run.reset();
    std::string trace = readBytes(temp.at(c.traceFolder + "/Plomir_141224.trace"));
    EXPECT_NE(trace.find(" end: failure=" + c.word + ", "), std::string::npos) << trace;
  }
}

// With the event-log option, the run's one entry comes after its log line; a refused or failing
// write changes nothing of the run; without the option nothing is asked.
TEST_F(RelayRunTest, TellsTheEventLogOnceAndNothingElseChanges) {
  struct Case {
    const char* name;
    bool on;
    std::function<platform::EventWrite(const EventEntry&)> write;
    std::size_t entries;
  };
  std::vector<EventEntry> written;
  auto accept = [&](const EventEntry& entry) {
    written.push_back(entry);
    return platform::EventWrite{true, true, 0};
  };
  auto refuse = [&](const EventEntry& entry) {
    written.push_back(entry);
    return platform::EventWrite{true, false, 5};
  };
  // The entry is recorded before the throw, which shows that the writer was reached. The exception
  // has to end inside tellEventLog and must not replace the outcome.
  auto failing = [&](const EventEntry& entry) -> platform::EventWrite {
    written.push_back(entry);
    throw std::runtime_error("the event log is gone");
  };
  for (const Case& c : std::vector<Case>{{"off", false, accept, 0},
                                         {"on", true, accept, 1},
                                         {"refused", true, refuse, 1},
                                         {"failing", true, failing, 1}}) {
    SCOPED_TRACE(c.name);
    written.clear();
    // The log is removed so that finding it after the run proves that this run wrote it.
    std::filesystem::remove(sharedLog());
    RunWorld relay = world(sharedFolder(), "", trace);
    relay.settings.run.switches[options::runSwitchIndex(options::EventLog)].on = c.on;
    relay.writeEvent = c.write;
    run = std::make_unique<RelayRun>(std::move(relay));
    // The same outcome is expected in all rows, whatever the writer answers.
    EXPECT_EQ(run->perform(), Outcome::CommandFileMissing);
    EXPECT_TRUE(std::filesystem::exists(sharedLog()));
    ASSERT_EQ(written.size(), c.entries);
    // With the option off there is no entry to look into.
    if (c.entries == 0) continue;
    EXPECT_EQ(written[0].id, 1002u);
    EXPECT_EQ(written[0].strings[4], sharedLog());
  }
}

// A failure the run catches is an error entry with its word; the failure still ends the run.
TEST_F(RelayRunTest, TellsTheEventLogOfACaughtFailure) {
  // A folder in the place of the log file. The missing command file is an outcome to be logged,
  // and that is where the run fails.
  std::filesystem::create_directories(temp.at("apps/Log/Plomir/Plomir_141224.log"));
  std::vector<EventEntry> written;
  RunWorld relay = world(sharedFolder(), "", trace);
  relay.settings.run.switches[options::runSwitchIndex(options::EventLog)].on = true;
  relay.writeEvent = [&](const EventEntry& entry) {
    written.push_back(entry);
    return platform::EventWrite{true, true, 0};
  };
  run = std::make_unique<RelayRun>(std::move(relay));
  std::optional<FailureKind> ended;
  try {
    run->perform();
  } catch (const RunFailure& failure) {
    ended = failure.kind();
  }
  EXPECT_EQ(ended, FailureKind::LogOpen);
  // The outcome's own entry comes after the log line and is never reached, so the failure's entry
  // is the only one.
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].id, FailureEventId);
  EXPECT_EQ(written[0].strings[0], "log-open");
}

// A configured client certificate is looked up before any connection: one the relay cannot use
// ends the run with its own word and nothing goes out; a usable one goes to the handshake. One
// for a server whose TLS is off is a mistake of the settings.
TEST_F(RelayRunTest, FindsTheClientCertificateBeforeItConnects) {
  writeBytes(sharedCommand(), "x|10.1.1.1|3434|STATUS");
  testing::ScriptedTls tls;
  system.tlsClient = [&]() -> platform::TlsClient& { return tls; };
  struct Case {
    platform::CertificateProblem problem;
    bool tlsOn;
    std::optional<FailureKind> failure;  // none: answered
  };
  // The certificate of the last row is usable, but TLS is off. That must be reported as a mistake
  // of the settings and not as a problem of the certificate.
  for (const Case& c : std::vector<Case>{
           {platform::CertificateProblem::None, true, std::nullopt},
           {platform::CertificateProblem::Missing, true, FailureKind::ClientCertificate},
           {platform::CertificateProblem::NoKey, true, FailureKind::ClientCertificate},
           {platform::CertificateProblem::Expired, true, FailureKind::ClientCertificate},
           {platform::CertificateProblem::None, false, FailureKind::TlsConfig},
       }) {
    SCOPED_TRACE(wordOf(c.problem));
    server.connectedTo.clear();
    server.toSend = {"Conectado\x03", "OK\x03"};
    tls.certificate.problem = c.problem;
    // Forgets what the previous handshake was given, so a certificate seen below comes from this
    // row.
    tls.asked = {};
    RunWorld relay = world(sharedFolder(), "", trace);
    relay.settings.environment.clientCertificate = readThumbprint(std::string(40, 'a'));
    if (c.tlsOn) {
      // The pin is that of the scripted server's own key, so the handshake itself gives no reason
      // to fail.
      relay.settings.environment.tls = readTlsSettings(std::nullopt, pinText(tls.keyPin));
      relay.settings.environment.tlsSet = true;
    }
    run = std::make_unique<RelayRun>(std::move(relay));
    std::optional<RunFailure> failure = testing::failureOf([&] { run->perform(); });
    // Compares two optionals: both empty means an answered run, and a failure where none is
    // expected shows up with its kind.
    EXPECT_EQ(failure ? std::optional(failure->kind()) : std::nullopt, c.failure);
    // The server may be contacted only in the row without a failure, which shows that the
    // certificate is judged before the connection.
    EXPECT_EQ(server.connectedTo.empty(), c.failure.has_value());
    if (!c.failure) {
      ASSERT_TRUE(tls.asked.clientCertificate);
      // The thumbprint was set with small letters and is shown in capitals, so the comparison is
      // by value and not by the text given.
      EXPECT_EQ(platform::thumbprintText(tls.asked.clientCertificate->thumbprint),
                std::string(40, 'A'));
    }
  }
}

}  // namespace
}  // namespace plomir
