// The settings file as an administrator uses it: beside the relay or named by PLOMIR_SETTINGS,
// read at every run, loud on a mistake; and the connect bound it can set.
#include <regex>

#include "tests/relay_fixture.h"
#include "tools/testserver/listener.h"

namespace plomir::testing {
namespace {

// Points the relay's temporary folder into the test's own tree, so that a trace written there can
// be read back and goes away with the tree.
class Settings : public RelayFixture {
 protected:
  std::filesystem::path temporary() const { return temp.path() / "tmp"; }

  // Runs the relay in the shared layout with the test's own temporary folder.
  int runWith(std::vector<EnvironmentChange> environment) {
    std::filesystem::create_directories(temporary());
    std::string tmp = temporary().string();
    // POSIX programs look at TMPDIR, Windows ones at TMP and TEMP; setting all three serves both
    // builds.
    environment.insert(environment.end(), {{"TMPDIR", tmp}, {"TMP", tmp}, {"TEMP", tmp}});
    return runRelay(sharedFolder(), {}, std::move(environment));
  }

  std::string settingsFile(const std::string& text) {
    std::string path = temp.at("settings/plomir-relay.ini");
    writeBytes(path, text);
    return path;
  }

  // Joins the traces of every run that wrote to the folder. A missing folder gives an empty text,
  // the same as a folder without traces.
  static std::string traceIn(const std::filesystem::path& folder) {
    std::string text;
    if (!std::filesystem::is_directory(folder)) return text;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().extension() == ".trace") text += readBytes(entry.path());
    return text;
  }
  std::string logFolderTrace() const { return traceIn(temp.path() / "apps" / "Log" / "Plomir"); }

  // The value of `name` on the trace's `event` line.
  static std::string field(const std::string& trace, const std::string& event,
                           const std::string& name) {
    std::smatch found;
    // The name must follow the event's colon or a comma, so asking for "tls" does not find
    // "tls-from". The value ends at the next comma or CR: in " connect: tls=off, tls-from=file:6"
    // the field "tls-from" gives "file:6". A field that is absent gives an empty string, like one
    // with no value.
    std::regex pattern(" " + event + ": (.*, )?" + name + "=([^,\r]*)");
    return std::regex_search(trace, found, pattern) ? found[2].str() : "";
  }
};

TEST_F(Settings, AFileBesideTheRelaySwitchesTheTraceOnForTheNextRun) {
  std::filesystem::path bin = temp.path() / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::path copy = bin / std::filesystem::path(PLOMIR_RELAY_PATH).filename();
  std::filesystem::copy_file(PLOMIR_RELAY_PATH, copy);
  relayProgram = copy.string();
  // Undoes the fixture's own PLOMIR_SETTINGS entry, which would otherwise name the empty file and
  // keep the relay from looking beside itself.
  std::vector<EnvironmentChange> besideOnly = {{"PLOMIR_SETTINGS", std::nullopt}};

  EXPECT_EQ(runWith(besideOnly), 0);
  EXPECT_EQ(logFolderTrace(), "") << "no file, no trace";

  writeBytes(bin / "plomir-relay.ini", "; switched on by support\r\n[relay]\r\ntrace = on\r\n");
  EXPECT_EQ(runWith(besideOnly), 0);
  std::string trace = logFolderTrace();
  EXPECT_EQ(field(trace, "start", "trace-from"), "file:3") << trace;
  EXPECT_NE(field(trace, "start", "settings").find("plomir-relay.ini"), std::string::npos) << trace;
}

TEST_F(Settings, AMistakeEndsWith217BeforeAnyConnectionAndIsTracedInTheTemporaryFolder) {
  // A server is ready and commanded, so the missing connection below can only come from the relay
  // stopping early.
  serve({});
  commandServer("STATUS");
  std::string file = settingsFile("[relay]\r\ntrace = on\r\ncolour = red\r\n");
  EXPECT_EQ(runWith({{"PLOMIR_SETTINGS", file}}), 217);
  // Joins the serving thread before the test reads the server's record.
  stopServer();
  EXPECT_TRUE(server->closeDelaysMs().empty()) << "no connection was made";
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "apps" / "Log")) << "no folder was made";
  std::string trace = traceIn(temporary());
  EXPECT_EQ(field(trace, "end", "failure"), "settings") << trace;
  EXPECT_EQ(field(trace, "end", "text"), "\"line 3: unknown key colour\"") << trace;
}

TEST_F(Settings, ANamedFileThatIsMissingEndsWith217) {
  EXPECT_EQ(runWith({{"PLOMIR_SETTINGS", temp.at("missing.ini")}}), 217);
  EXPECT_EQ(field(traceIn(temporary()), "end", "failure"), "settings");
}

TEST_F(Settings, ServerSectionsApplyToTheirServerOnly) {
  serve({});
  commandServer("STATUS");
  // A bound for this server; TLS for every other one, which would refuse the plain test server.
  std::string file = settingsFile(
      "[relay]\ntrace = on\nearly-answer = on\ntls = roots\n[server 127.0.0.1:" + serverPort() +
      "]\ntls = off\nconnect-timeout = 9\n");
  EXPECT_EQ(runWith({{"PLOMIR_SETTINGS", file}, {"PLOMIR_TLS", "1"}}), 0);
  EXPECT_EQ(readBytes(sharedResponse()).substr(0, 2), "OK");
  std::string trace = logFolderTrace();
  EXPECT_EQ(field(trace, "connect", "tls-from"), "file:6") << trace;
  EXPECT_EQ(field(trace, "connect", "timeout-s"), "9") << trace;
}

// A loopback port whose accept queue is full: the system drops further connection requests, so
// a connect to it neither succeeds nor fails until it gives up.
class FullPort {
 public:
  FullPort() : listener_(platform::AddressFamily::IPv4, 0, 0) {
    platform::Clock& clock = platform::systemClock();
    std::string port = std::to_string(listener_.port());
    platform::AddressFamily v4[] = {platform::AddressFamily::IPv4};
    // Nothing accepts these connections, so each one that succeeds takes a place in the queue. The
    // first to time out after 500 ms shows that the queue is full; after eight tries without that,
    // full() stays false.
    for (int i = 0; i < 8 && !full_; ++i) {
      platform::Connection held =
          platform::systemNetwork().connect("127.0.0.1", port, v4, {500, &clock});
      full_ = held.report.result == platform::ConnectResult::TimedOut;
      // Kept open for the object's lifetime, so the queue stays full while the relay tries to
      // connect.
      if (held.stream) held_.push_back(std::move(held.stream));
    }
  }
  bool full() const { return full_; }
  std::string port() const { return std::to_string(listener_.port()); }

 private:
  testserver::Listener listener_;
  std::vector<std::unique_ptr<platform::Stream>> held_;
  bool full_ = false;
};

TEST_F(Settings, TheConnectBoundGivesUpOnAPortThatNeverAnswers) {
  FullPort never;
  // Without a full queue the relay could connect, and the checks below would say nothing about the
  // bound.
  ASSERT_TRUE(never.full()) << "the accept queue never filled";
  writeBytes(sharedCommand(), "x|127.0.0.1|" + never.port() + "|STATUS\r\n");
  EXPECT_EQ(runWith({{"PLOMIR_TRACE", "1"}, {"PLOMIR_CONNECT_TIMEOUT", "2"}}), 0);
  EXPECT_TRUE(isOneLineWith(sharedLog(), " - SEM CONEXAO COM SERVIDOR"));
  std::string trace = logFolderTrace();
  EXPECT_EQ(field(trace, "connect", "result"), "timed-out") << trace;
  // The bound is given in seconds and traced in milliseconds, so 2 must show as at least 2000.
  EXPECT_GE(std::stoi(field(trace, "connect", "ms")), 2000) << trace;
  EXPECT_EQ(field(trace, "connect", "timeout-from"), "env") << trace;
}

TEST_F(Settings, ARefusedPortFailsAsRefusedWithTheConnectBound) {
  writeBytes(sharedCommand(), "x|127.0.0.1|" + testserver::closedPort() + "|STATUS\r\n");
  // The bound of 60 seconds is far longer than a refusal takes on loopback, so the result tells a
  // refusal from a timeout, though both log the same line.
  EXPECT_EQ(runWith({{"PLOMIR_TRACE", "1"}, {"PLOMIR_CONNECT_TIMEOUT", "60"}}), 0);
  EXPECT_TRUE(isOneLineWith(sharedLog(), " - SEM CONEXAO COM SERVIDOR"));
  EXPECT_EQ(field(logFolderTrace(), "connect", "result"), "refused");
}

}  // namespace
}  // namespace plomir::testing
