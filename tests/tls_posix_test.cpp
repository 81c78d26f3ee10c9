// TLS to the command server, end to end on Linux: what the table of certificate cases
// (scripts/tls-table.sh, run against both relays) does not hold. The certificates are made when
// the tests run.
#include <cstdlib>

#include "tests/relay_fixture.h"

namespace plomir::testing {
namespace {

using testserver::TlsServerSettings;

// A private CA and a leaf for localhost and 127.0.0.1, made once with the openssl command.
class Certificates {
 public:
  // Each step needs the files of those before it: the CA's key signs its own certificate, then the
  // leaf's request is signed with both. A failed step throws, so no half-made set is used.
  Certificates() {
    run("openssl genrsa -out ca.key 2048");
    run("openssl req -x509 -new -key ca.key -subj '/CN=Plomir Test CA' -days 2 -out ca.pem "
        "-addext basicConstraints=critical,CA:TRUE");
    run("openssl genrsa -out good.key 2048");
    // The names go in through an extension file at signing, and cover the host both as a DNS name
    // and as an address.
    writeBytes(at("good.ext"), "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    run("openssl req -new -key good.key -subj '/CN=localhost' -out good.csr && openssl x509 "
        "-req -in good.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile good.ext "
        "-out good.pem");
  }
  ~Certificates() { std::filesystem::remove_all(folder.path()); }

  std::string at(const std::string& name) const { return folder.at(name); }
  // The base name picks the pair: "good" gives good.pem and good.key.
  TlsServerSettings server(const std::string& name) const {
    return {at(name + ".pem"), at(name + ".key")};
  }

 private:
  void run(const std::string& command) {
    // The cd lets the commands use bare file names, and the quotes keep a blank in the folder's
    // path from splitting it.
    std::string line = "cd '" + folder.path().string() + "' && " + command + " >/dev/null 2>&1";
    if (std::system(line.c_str()) != 0) throw std::runtime_error("openssl failed: " + command);
  }

  TempFolder folder;
};

const Certificates& certificates() {
  // Made on the first call and then shared by all tests of the process, as key generation is slow.
  // If making them throws, the next call tries again.
  static const Certificates made;
  return made;
}

class Tls : public RelayFixture {
 protected:
  void SetUp() override {
    RelayFixture::SetUp();
    // Called for its effect: a failing openssl shows up in the set-up and not in the middle of a
    // test.
    certificates();
  }

  // The roots mode with the test CA as the system's only root.
  std::vector<EnvironmentChange> testRoots() const {
    return {{"PLOMIR_TLS", "1"}, {"SSL_CERT_FILE", certificates().at("ca.pem")}};
  }

  // Runs against `script` at `host`, with an earlier answer in the response file.
  int runAgainst(testserver::ServerScript script, const std::string& host,
                 std::vector<EnvironmentChange> environment) {
    // The server comes first because the command file names its port.
    serve(std::move(script));
    // This text shows later whether the run replaced the response file or left it alone.
    writeBytes(sharedResponse(), "earlier answer\r\n");
    writeBytes(sharedCommand(), "x|" + host + "|" + serverPort() + "|STATUS");
    environment.push_back({"PLOMIR_EARLY_ANSWER", "1"});
    environment.push_back({"PLOMIR_TRACE", "1"});
    return runRelay(sharedFolder(), {}, std::move(environment));
  }

  // Joins all trace files in the folder, in no fixed order. No folder gives an empty string, so a
  // check for some text fails plainly instead of throwing.
  std::string trace() const {
    std::string lines;
    std::filesystem::path folder = temp.path() / "apps" / "Log" / "Plomir";
    if (!std::filesystem::is_directory(folder)) return lines;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().extension() == ".trace") lines += readBytes(entry.path());
    return lines;
  }

  // An answered run leaves just the new answer, without the earlier one, and nothing in the log.
  void expectAnswered(const std::string& why) {
    EXPECT_EQ(readBytes(sharedResponse()), "OK\r\n") << why;
    EXPECT_EQ(sharedLog(), "") << why;
  }
};

testserver::ServerScript tlsWith(const std::string& certificate) {
  testserver::ServerScript script;
  script.tls = certificates().server(certificate);
  return script;
}

// What the system's numeric parse reads as an address is one, checked against the IP entries
// with the address connected to: never sent as SNI, never matched against a DNS entry.
TEST_F(Tls, AnAddressInAnyFormTheSystemReadsMatchesTheCertificatesAddress) {
  for (const char* host : {"127.1", "0x7f.0.0.1", "2130706433"}) {
    EXPECT_EQ(runAgainst(tlsWith("good"), host, testRoots()), 0) << host;
    expectAnswered(host);
    stopServer();
    startAfresh();
  }
}

TEST_F(Tls, AMalformedOptionEndsWith217BeforeAnyConnection) {
  // One is a switch with a value that isn't accepted, the other a pin too short for a SHA-256
  // digest, which takes 44 base64 characters.
  for (std::vector<EnvironmentChange> malformed :
       {std::vector<EnvironmentChange>{{"PLOMIR_TLS", "yes"}},
        std::vector<EnvironmentChange>{{"PLOMIR_TLS_PIN", "sha256//short="}}}) {
    EXPECT_EQ(runAgainst(tlsWith("good"), "localhost", malformed), 217);
    EXPECT_EQ(sharedLog(), "");
    EXPECT_NE(trace().find(" end: failure=tls-config, "), std::string::npos) << trace();
    // The earlier answer is still there, so the run ended before it touched the response.
    EXPECT_EQ(readBytes(sharedResponse()), "earlier answer\r\n");
    stopServer();
    // The exit status alone wouldn't prove that nothing was sent; the server's own record has to
    // be empty too.
    EXPECT_TRUE(server->closeDelaysMs().empty()) << "the relay connected";
    startAfresh();
  }
}

TEST_F(Tls, TheConversationKeepsItsRulesInsideTls) {
  struct Case {
    const char* name;
    testserver::AnswerMode mode;
    std::string answer;
  };
  // The cases are an answer that arrives with the greeting, a connection that breaks off after the
  // answer, and one far larger than a TLS record, which holds at most 16 KiB of data.
  for (const Case& c :
       {Case{"greeting and answer together", testserver::AnswerMode::AnswerWithGreeting, "OK"},
        Case{"reset after the answer", testserver::AnswerMode::ResetAfterAnswer, "OK"},
        Case{"answer of 32 MiB", testserver::AnswerMode::Normal,
             testserver::patternAnswer(32 << 20)}}) {
    testserver::ServerScript script = tlsWith("good");
    script.answerMode = c.mode;
    script.answer = c.answer;
    EXPECT_EQ(runAgainst(script, "localhost", testRoots()), 0) << c.name;
    // A plain comparison, as EXPECT_EQ would print both 32 MiB strings on a mismatch.
    EXPECT_TRUE(readBytes(sharedResponse()) == c.answer + "\r\n") << c.name;
    EXPECT_EQ(sharedLog(), "") << c.name;
    stopServer();
    startAfresh();
  }
}

// Servers that end the connection without TLS's close_notify read as a close, as over TCP.
TEST_F(Tls, ACloseWithoutCloseNotifyIsTracedAsAClose) {
  testserver::ServerScript script = tlsWith("good");
  // The answer is cut short here too, and the run is still expected to end with 0.
  script.answerMode = testserver::AnswerMode::CloseBeforeAnswerEnd;
  EXPECT_EQ(runAgainst(script, "localhost", testRoots()), 0);
  EXPECT_NE(trace().find("stopped-by=closed"), std::string::npos) << trace();
}

TEST_F(Tls, A32MiBAnswerFitsIn96MiBAsOverPlainTcp) {
  if (PLOMIR_SANITIZED) GTEST_SKIP() << "the sanitizers reserve more than any such limit";
  testserver::ServerScript script = tlsWith("good");
  script.answer = testserver::patternAnswer(32 << 20);
  // runAgainst() takes no wrapper, so the steps are written out here, without the trace and the
  // earlier answer.
  serve(script);
  commandServer("STATUS");
  std::vector<EnvironmentChange> environment = testRoots();
  environment.push_back({"PLOMIR_EARLY_ANSWER", "1"});
  // 100663296 is 96 * 1024 * 1024. The limit is on address space, so three copies of the answer
  // would fill it with nothing left for the program and its libraries.
  EXPECT_EQ(runRelay(sharedFolder(), {}, environment, {"/usr/bin/prlimit", "--as=100663296"}), 0);
  // The answer's 33554432 bytes and the line end of two.
  EXPECT_EQ(readBytes(sharedResponse()).size(), (32u << 20) + 2);
}

TEST_F(Tls, TheTraceShowsTheServersKeyAndNoConversationBytes) {
  const std::string marker = "ANS-5e1f0c9a7b3d2468-BALANCE";
  testserver::ServerScript script = tlsWith("good");
  script.answer = marker;
  EXPECT_EQ(runAgainst(script, "localhost", testRoots()), 0);
  // The local name hides the method, hence this->.
  std::string trace = this->trace();
  EXPECT_NE(trace.find(", tls=roots, "), std::string::npos) << trace;
  EXPECT_NE(trace.find(" tls: mode=roots, result=verified, protocol=\"TLSv1.3\""),
            std::string::npos)
      << trace;
  // The pin is checked against the one the server states for its own key, so new keys on each run
  // don't matter.
  EXPECT_NE(trace.find("pin=\"" + server->keyPin() + "\""), std::string::npos) << trace;
  // Only the front part of the marker is searched for, so a trace with a cut-off answer is caught
  // as well.
  EXPECT_EQ(trace.find("ANS-5e1f0c9a7b3d2468"), std::string::npos) << trace;
}

// plomir-check shows the verdict and the server key's pin, ready to paste, whatever the verdict.
TEST_F(Tls, TheCheckShowsTheVerdictAndTheServersPin) {
  struct Row {
    std::vector<EnvironmentChange> environment;
    std::string verdict;
    int status;
  };
  // The second row's pin is well formed, unlike the short one in the test of malformed options, so
  // the check gets as far as comparing keys.
  for (const Row& row : std::vector<Row>{
           {testRoots(), "ok    tls: verified", 0},
           {{{"PLOMIR_TLS_PIN", "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="}},
            "FAIL  tls: pin-mismatch",
            1},
       }) {
    serve(tlsWith("good"));
    std::filesystem::create_directories(integrationFolder());
    ProcessResult result = runCheck({"--server", "localhost:" + serverPort()}, row.environment);
    // Taken while the server is still running, for use after it has stopped.
    std::string pin = server->keyPin();
    stopServer();
    EXPECT_EQ(result.exitStatus, row.status) << result.standardOutput;
    EXPECT_NE(result.standardOutput.find(row.verdict), std::string::npos) << result.standardOutput;
    // The names and the pin are expected in both rows, so a mismatch must not keep the check from
    // showing them.
    EXPECT_NE(result.standardOutput.find("note  names: \"localhost\", IP 127.0.0.1\n"),
              std::string::npos)
        << result.standardOutput;
    EXPECT_NE(result.standardOutput.find("note  pin: " + pin + " (the server's key as seen"),
              std::string::npos)
        << result.standardOutput;
  }
}

}  // namespace
}  // namespace plomir::testing
