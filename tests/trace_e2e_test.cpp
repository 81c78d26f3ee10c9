// PLOMIR_TRACE=1 leaves a trace of each run beside the day's log, or in the temporary folder
// when the log folder cannot be used, and changes nothing else of the run.
#include <ctime>
#include <regex>

#include "tests/relay_fixture.h"

namespace plomir::testing {
namespace {

// Runs the relay with the tracing variable set and then reads back what it left on disk. runTraced
// points the temporary folder inside the test's own folder, traceLines gathers the lines from the
// folder where a test expects them, and event picks out one line to check. Command files, blocking
// files and the test server must be in place before the run, and the trace is read after it. The
// last test strips the values from the lines and compares the remaining event and field names with
// the samples in docs/support.md, so a change to the trace's fields needs the same change there.
class Trace : public RelayFixture {
 protected:
  std::filesystem::path logFolder() const { return temp.path() / "apps" / "Log" / "Plomir"; }
  std::filesystem::path temporary() const { return temp.path() / "tmp"; }

  // Runs the relay in the shared layout with the trace on and its temporary folder the test's.
  int runTraced(std::vector<EnvironmentChange> more = {{"PLOMIR_TRACE", "1"}}) {
    std::filesystem::create_directories(temporary());
    std::string tmp = temporary().string();
    // POSIX programs look at TMPDIR and Windows ones at TMP and TEMP, so all three are set and the
    // same test works on both.
    more.insert(more.end(), {{"TMPDIR", tmp}, {"TMP", tmp}, {"TEMP", tmp}});
    return runRelay(sharedFolder(), {}, std::move(more));
  }

  // Every line of every trace file in `folder`.
  static std::vector<std::string> traceLines(const std::filesystem::path& folder) {
    std::vector<std::string> lines;
    // A missing folder counts as no trace; directory_iterator would throw on it, and the tests
    // that expect no trace may never have had the folder made.
    if (!std::filesystem::is_directory(folder)) return lines;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() != ".trace") continue;
      EXPECT_TRUE(std::regex_match(entry.path().filename().string(),
                                   std::regex("Plomir_[0-9]{6}\\.trace")));
      std::string bytes = readBytes(entry.path());
      // Only text closed by CRLF becomes a line: "a\r\nb" gives just "a", so a last line without
      // its ending is left out.
      for (std::size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string::npos;
           at = end + 2)
        lines.push_back(bytes.substr(at, end - at));
    }
    return lines;
  }

  // The one line of `event`, without the process id and time before it.
  static std::string event(const std::vector<std::string>& lines, const std::string& name) {
    static const std::regex head(
        "[0-9]+ [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} ");
    for (const std::string& line : lines) {
      std::smatch found;
      // The pattern has no anchor of its own, so the match must sit at position 0. Comparing two
      // characters more than the name takes in the ": ", so "end" cannot match an event whose name
      // merely starts that way.
      if (std::regex_search(line, found, head) && found.position(0) == 0 &&
          line.compare(found.length(0), name.size() + 2, name + ": ") == 0)
        return line.substr(found.length(0));
    }
    // An empty result makes every check that expects a text fail, so a missing event is reported
    // by the caller's own check.
    return "";
  }
};

TEST_F(Trace, ARefusedConnectionSaysRefusedAndNamesTheHostAndPort) {
  std::string port = testserver::closedPort();
  writeBytes(sharedCommand(), "x|127.0.0.1|" + port + "|STATUS");
  // A refused connection still exits with 0; the log line is what tells of it.
  EXPECT_EQ(runTraced(), 0);
  EXPECT_TRUE(isOneLineWith(sharedLog(), " - SEM CONEXAO COM SERVIDOR"));
  std::vector<std::string> lines = traceLines(logFolder());
  EXPECT_NE(event(lines, "command-file").find("host=\"127.0.0.1\", port=\"" + port + "\""),
            std::string::npos);
  std::string connect = event(lines, "connect");
  EXPECT_NE(connect.find("address=\"127.0.0.1:" + port + "\""), std::string::npos) << connect;
  EXPECT_NE(connect.find("result=refused"), std::string::npos) << connect;
  EXPECT_EQ(lines.back().substr(lines.back().find(" end: ")),
            " end: outcome=\" - SEM CONEXAO COM SERVIDOR\", exit=0");
}

TEST_F(Trace, A217RunEndsItsTraceWithTheFailure) {
  // Three fields have the indexes 0 to 2, so asking for the fourth gives the "List index (3)" text
  // expected below.
  writeBytes(sharedCommand(), "x|127.0.0.1|3434\r\n");
  EXPECT_EQ(runTraced(), 217);
  EXPECT_EQ(sharedLog(), "");
  std::vector<std::string> lines = traceLines(logFolder());
  // Stops the test here when there is no trace, because lines.back() below needs at least one
  // line.
  ASSERT_FALSE(lines.empty());
  std::string end = event(lines, "end");
  EXPECT_EQ(end.find("end: failure=command-file-line-short, path=\""), 0u) << end;
  EXPECT_NE(end.find("text=\"List index (3) out of bounds\", exit=217"), std::string::npos) << end;
  EXPECT_NE(lines.back().find(" end: failure=command-file-line-short"), std::string::npos)
      << "the failure is the last line";
}

TEST_F(Trace, GoesToTheTemporaryFolderWhenTheLogFolderCannotBeMade) {
  // A regular file named "Log" makes it impossible to create "Log/Plomir" under it.
  writeBytes(temp.path() / "apps" / "Log", "a file where the log folder belongs");
  EXPECT_EQ(runTraced(), 217);  // the log line cannot be written either
  std::vector<std::string> lines = traceLines(temporary());
  EXPECT_NE(event(lines, "start").find("early-answer=off"), std::string::npos);
  EXPECT_EQ(event(lines, "end").find("end: failure=log-open,"), 0u) << event(lines, "end");
}

TEST_F(Trace, NeverHoldsTheBytesOfTheCommandOrTheAnswer) {
  const std::string commandMarker = "CMD-7f3a9c1e5b2d4806-ACCOUNT-0042-1337";
  const std::string answerMarker = "ANS-c41d2e9f8a7b6053-BALANCE-9876543210";
  testserver::ServerScript script;
  script.answer = answerMarker;
  serve(script);
  commandServer(commandMarker);
  EXPECT_EQ(runTraced({{"PLOMIR_TRACE", "1"}, {"PLOMIR_EARLY_ANSWER", "1"}}), 0);
  EXPECT_EQ(readBytes(sharedResponse()), answerMarker + "\r\n");
  std::vector<std::string> lines = traceLines(logFolder());
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  // Only the start of each marker is searched for, so a copy cut off after it would be found too.
  EXPECT_EQ(all.find("CMD-7f3a9c1e5b2d4806"), std::string::npos) << all;
  EXPECT_EQ(all.find("ANS-c41d2e9f8a7b6053"), std::string::npos) << all;
  // The trace may tell how much was sent, though not what: the 38-character marker gives 43 for
  // both size and bytes-out, equal because everything went out.
  EXPECT_NE(event(lines, "sent")
                .find("size=" + std::to_string(commandMarker.size() + 5) +
                      ", bytes-out=" + std::to_string(commandMarker.size() + 5) + ", result=sent"),
            std::string::npos)
      << event(lines, "sent");
  EXPECT_NE(event(lines, "received").find("stopped-by=end-byte"), std::string::npos);
  EXPECT_NE(event(lines, "start").find("early-answer=on"), std::string::npos);
  EXPECT_EQ(lines.back().substr(lines.back().find(" end: ")),
            " end: outcome=\"answer written\", exit=0");
}

// A server that greets and then never reads: the command fills the buffers between the two,
// the send gives up after 50 s without progress, and the answer that came with the greeting
// is still written after the pause. Takes about 56 s.
TEST_F(Trace, ASendThatStallsGivesUpAndKeepsAnAnswerAlreadyThere) {
  testserver::ServerScript script;
  script.answerMode = testserver::AnswerMode::NeverRead;
  serve(script);
  std::string command(16 << 20, 'c');  // loopback takes several MiB before it stops
  commandServer(command);
  EXPECT_EQ(runTraced(), 0);
  EXPECT_EQ(readBytes(sharedResponse()), "OK\r\n");
  EXPECT_EQ(sharedLog(), "");
  std::string sent = event(traceLines(logFolder()), "sent");
  // The number after bytes-out is left open, since how much the buffers take before the send
  // stalls depends on the system.
  EXPECT_NE(sent.find("size=" + std::to_string(command.size() + 5) + ", bytes-out="),
            std::string::npos)
      << sent;
  EXPECT_NE(sent.find("result=timed-out"), std::string::npos) << sent;
}

TEST_F(Trace, WithoutTheVariableOrWithAnotherValueNoTraceAppears) {
  // The last value is the UTF-8 form of the full-width digit one (U+FF11), which looks like "1"
  // but is another character.
  for (const char* value : {"", "0", "yes", "\xef\xbc\x91"}) {
    EXPECT_EQ(runTraced({{"PLOMIR_TRACE", value}}), 0);
  }
  // An empty list replaces the default argument, so here PLOMIR_TRACE is not passed at all.
  EXPECT_EQ(runTraced({}), 0);
  // The five runs share both folders, so checking once after the last of them covers them all.
  EXPECT_TRUE(traceLines(logFolder()).empty());
  EXPECT_TRUE(traceLines(temporary()).empty());
}

TEST_F(Trace, AFolderAtTheTracesNameChangesNothingElse) {
  // The day's trace name in both places, taken by folders; a run just before midnight might
  // look for the next day's name, so both days are taken.
  std::time_t now = std::time(nullptr);
  for (std::time_t day : {now, now + 24 * 3600}) {
    char name[32];
    // Day, month and two-digit year in local time: 5 March 2031 gives "Plomir_050331.trace".
    std::strftime(name, sizeof name, "Plomir_%d%m%y.trace", std::localtime(&day));
    std::filesystem::create_directories(logFolder() / name);
    std::filesystem::create_directories(temporary() / name);
  }
  EXPECT_EQ(runTraced(), 0);
  EXPECT_TRUE(isOneLineWith(sharedLog(), " - ARQUIVO DE COMANDOS NAO EXISTE"));
}

TEST_F(Trace, ARunKilledWhileWaitingForTheGreetingKeepsItsLookupAndConnectLines) {
  if (windowsBuild()) GTEST_SKIP() << "killed through the Linux timeout command";
  testserver::ServerScript script;
  script.greetingMode = testserver::GreetingMode::SilentGreeting;
  serve(script);
  commandServer("STATUS");
  std::filesystem::create_directories(temporary());
  // KILL cannot be caught, so the process gets no chance to flush anything at its end: the lines
  // found below must have been written out while it was still waiting.
  runRelay(sharedFolder(), {}, {{"PLOMIR_TRACE", "1"}}, {"/usr/bin/timeout", "-s", "KILL", "2"});
  std::vector<std::string> lines = traceLines(logFolder());
  EXPECT_NE(event(lines, "lookup"), "");
  EXPECT_NE(event(lines, "connect").find("result=connected"), std::string::npos);
  EXPECT_EQ(event(lines, "end"), "") << "the run was killed before its end";
}

// Each line's event and field names, in order: what a documented sample must share with a real
// trace (the values differ from run to run).
std::vector<std::string> shapes(const std::vector<std::string>& lines) {
  static const std::regex head("^[0-9]+ [0-9-]+ [0-9:.]+ ([a-z-]+): ");
  static const std::regex name("(?:^|, )([a-z0-9-]+)=");
  std::vector<std::string> shaped;
  for (const std::string& line : lines) {
    std::smatch event;
    // Lines without a process id, date, time and event name in front add nothing to the result.
    if (!std::regex_search(line, event, head)) continue;
    // A line ending in `end: outcome="answer written", exit=0` becomes "end: outcome exit".
    std::string shape = event[1].str();
    shape += ':';
    // Kept in a named string because the regex iterators point into it for the whole loop.
    std::string fields = event.suffix().str();
    for (auto found = std::sregex_iterator(fields.begin(), fields.end(), name);
         found != std::sregex_iterator(); ++found) {
      shape += ' ';
      shape += (*found)[1].str();
    }
    shaped.push_back(shape);
  }
  return shaped;
}

// The sample traces of docs/support.md, one block each, in their order.
std::vector<std::vector<std::string>> documentedSamples() {
  std::string guide = readBytes(PLOMIR_SOURCE_DIR "/docs/support.md");
  std::vector<std::vector<std::string>> samples;
  // Without this heading `at` is npos, the loop finds nothing, and the caller's count of samples
  // fails.
  std::size_t at = guide.find("## Sample traces");
  while ((at = guide.find("```\n", at)) != std::string::npos) {
    // The 4 skips the opening fence and its newline, so the search finds the closing fence and not
    // the opening one again.
    std::size_t end = guide.find("```", at + 4);
    std::vector<std::string> lines;
    std::string block = guide.substr(at + 4, end - at - 4);
    for (std::size_t from = 0, to; (to = block.find('\n', from)) != std::string::npos;
         from = to + 1)
      lines.push_back(block.substr(from, to - from));
    samples.push_back(shapes(lines));
    // Moves past the closing fence and its newline; otherwise that fence would be taken as the
    // opening of another block.
    at = end + 4;
  }
  return samples;
}

TEST_F(Trace, SupportsSamplesHaveTheShapeOfRealTraces) {
  std::vector<std::vector<std::string>> documented = documentedSamples();
  // Must hold before documented[0] to documented[3] are used. A fenced block added anywhere after
  // the heading changes this count.
  ASSERT_EQ(documented.size(), 4u);

  writeBytes(sharedCommand(), "x|127.0.0.1|" + testserver::closedPort() + "|STATUS\r\n");
  EXPECT_EQ(runTraced(), 0);
  EXPECT_EQ(shapes(traceLines(logFolder())), documented[0]) << "a refused connection";

  // traceLines reads every trace in the folder, so each comparison needs a folder without the
  // lines of the run before.
  startAfresh();
  writeBytes(sharedCommand(), "x|127.0.0.1|3434\r\n");
  EXPECT_EQ(runTraced(), 217);
  EXPECT_EQ(shapes(traceLines(logFolder())), documented[1]) << "a three-field line";

  startAfresh();
  serve({});
  writeBytes(sharedCommand(), "x|localhost|" + serverPort() + "|STATUS\r\n");
  EXPECT_EQ(runTraced({{"PLOMIR_TRACE", "1"}, {"PLOMIR_EARLY_ANSWER", "1"}}), 0);
  EXPECT_EQ(shapes(traceLines(logFolder())), documented[2]) << "an answered run";

  startAfresh();
  writeBytes(temp.path() / "bad.ini",
             "[relay]\r\ntrace = on\r\n\r\n[server 10.0.0.7]\r\n"
             "early-answer = on\r\n");
  // This list replaces the default one, so PLOMIR_TRACE is not passed; the trace of a settings
  // failure is looked for in the temporary folder instead of beside the log.
  EXPECT_EQ(runTraced({{"PLOMIR_SETTINGS", temp.at("bad.ini")}}), 217);
  EXPECT_EQ(shapes(traceLines(temporary())), documented[3]) << "a settings failure";
}

}  // namespace
}  // namespace plomir::testing
