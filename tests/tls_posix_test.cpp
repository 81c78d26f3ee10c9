// TLS to the command server, end to end on Linux: a server the relay cannot verify gets nothing,
// and the response file stays as it was. The certificates are made when the tests run.
#include <cstdlib>

#include "tests/relay_fixture.h"

namespace plomir::testing {
namespace {

using testserver::TlsServerSettings;

// A private CA, an intermediate, and the leaves the rows serve, made once with the openssl
// command.
class Certificates {
 public:
  Certificates() {
    std::string days = "-days 2";
    ca("ca", "Plomir Test CA");
    signedCa("inter", "Plomir Test Intermediate", "ca");
    leaf("good", "localhost", "DNS:localhost,IP:127.0.0.1", "ca", days);
    leaf("viaInter", "localhost", "DNS:localhost", "inter", days);
    leaf("other", "other.example", "DNS:other.example", "ca", days);
    leaf("cnOnly", "localhost", "", "ca", days);
    leaf("expired", "localhost", "DNS:localhost", "ca", "-days -1");
    leaf("dnsAddress", "127.0.0.1", "DNS:127.0.0.1", "ca", days);
    leaf("self", "localhost", "DNS:localhost,IP:127.0.0.1", "", days);
    leaf("selfExpiredOther", "other.example", "DNS:other.example", "", "-days -1");
    // Weak algorithms: the system's security level refuses some, the relay's own rule the rest.
    leaf("md5", "localhost", "DNS:localhost", "ca", days + " -md5");
    leaf("sha1", "localhost", "DNS:localhost", "ca", days + " -sha1");
    leaf("sha224", "localhost", "DNS:localhost", "ca", days + " -sha224");
    leaf("rsa1024", "localhost", "DNS:localhost", "ca", days, 1024);
    signedCa("weakInter", "Plomir Test Weak Intermediate", "ca", 1024);
    leaf("viaWeakInter", "localhost", "DNS:localhost", "weakInter", days);
    writeBytes(at("viaWeakInter.pem"),
               readBytes(at("viaWeakInter.pem")) + readBytes(at("weakInter.pem")));
  }
  ~Certificates() { std::filesystem::remove_all(folder.path()); }

  std::string at(const std::string& name) const { return folder.at(name); }
  TlsServerSettings server(const std::string& name) const {
    return {at(name + ".pem"), at(name + ".key")};
  }

 private:
  void run(const std::string& command) {
    std::string line = "cd '" + folder.path().string() + "' && " + command + " >/dev/null 2>&1";
    if (std::system(line.c_str()) != 0) throw std::runtime_error("openssl failed: " + command);
  }
  void key(const std::string& name, int bits = 2048) {
    run("openssl genrsa -out " + name + ".key " + std::to_string(bits));
  }
  void ca(const std::string& name, const std::string& subject) {
    key(name);
    run("openssl req -x509 -new -key " + name + ".key -subj '/CN=" + subject + "' -days 2 -out " +
        name + ".pem -addext basicConstraints=critical,CA:TRUE");
  }
  void signedCa(const std::string& name, const std::string& subject, const std::string& issuer,
                int keyBits = 2048) {
    key(name, keyBits);
    writeBytes(at(name + ".ext"), "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign\n");
    run("openssl req -new -key " + name + ".key -subj '/CN=" + subject + "' -out " + name +
        ".csr && openssl x509 -req -in " + name + ".csr -CA " + issuer + ".pem -CAkey " + issuer +
        ".key -CAcreateserial -days 2 -extfile " + name + ".ext -out " + name + ".pem");
  }
  // A leaf with these subject-alternative names, signed by `issuer` (none: by itself).
  void leaf(const std::string& name, const std::string& commonName, const std::string& names,
            const std::string& issuer, const std::string& days, int keyBits = 2048) {
    key(name, keyBits);
    writeBytes(at(name + ".ext"), names.empty() ? "" : "subjectAltName=" + names + "\n");
    std::string signer = issuer.empty()
                             ? "-signkey " + name + ".key"
                             : "-CA " + issuer + ".pem -CAkey " + issuer + ".key -CAcreateserial";
    run("openssl req -new -key " + name + ".key -subj '/CN=" + commonName + "' -out " + name +
        ".csr && openssl x509 -req -in " + name + ".csr " + signer + " " + days + " -extfile " +
        name + ".ext -out " + name + ".pem");
  }

  TempFolder folder;
};

const Certificates& certificates() {
  static const Certificates made;
  return made;
}

const std::string NoConnection = " - SEM CONEXAO COM SERVIDOR";

class Tls : public RelayFixture {
 protected:
  void SetUp() override {
    RelayFixture::SetUp();
    certificates();
  }

  // The roots mode with the test CA as the system's only root.
  std::vector<EnvironmentChange> testRoots() const {
    return {{"PLOMIR_TLS", "1"}, {"SSL_CERT_FILE", certificates().at("ca.pem")}};
  }

  // Runs against `script` at `host`, with an earlier answer in the response file.
  int runAgainst(testserver::ServerScript script, const std::string& host,
                 std::vector<EnvironmentChange> environment) {
    serve(std::move(script));
    writeBytes(sharedResponse(), "earlier answer\r\n");
    writeBytes(sharedCommand(), "x|" + host + "|" + serverPort() + "|STATUS");
    environment.push_back({"PLOMIR_EARLY_ANSWER", "1"});
    environment.push_back({"PLOMIR_TRACE", "1"});
    return runRelay(sharedFolder(), {}, std::move(environment));
  }

  std::string trace() const {
    std::string lines;
    std::filesystem::path folder = temp.path() / "apps" / "Log" / "Plomir";
    if (!std::filesystem::is_directory(folder)) return lines;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().extension() == ".trace") lines += readBytes(entry.path());
    return lines;
  }

  // The result word of the trace's tls line.
  std::string tlsResult() const {
    std::string lines = trace();
    std::size_t at = lines.find(" tls: mode=");
    if (at == std::string::npos) return "no tls line";
    at = lines.find("result=", at) + 7;
    return lines.substr(at, lines.find_first_of(",\r", at) - at);
  }

  void expectRefused(const std::string& why) {
    EXPECT_TRUE(isOneLineWith(sharedLog(), NoConnection)) << why;
    EXPECT_EQ(readBytes(sharedResponse()), "earlier answer\r\n") << why;
    stopServer();
    EXPECT_TRUE(server->commands().empty()) << why << ": the command went out";
  }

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

TEST_F(Tls, AServerVerifiedByTheRootsAnswers) {
  EXPECT_EQ(runAgainst(tlsWith("good"), "localhost", testRoots()), 0);
  expectAnswered("localhost");
  stopServer();
  EXPECT_EQ(server->commands(), (std::vector<std::string>{"STATUS"}));
}

TEST_F(Tls, AnAddressHostMatchesTheCertificatesAddress) {
  EXPECT_EQ(runAgainst(tlsWith("good"), "127.0.0.1", testRoots()), 0);
  expectAnswered("127.0.0.1");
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

TEST_F(Tls, AServerThatCannotBeVerifiedGetsNothing) {
  struct Case {
    const char* name;
    const char* certificate;
    const char* host;
    bool withTestRoots;
    const char* result;
  };
  for (const Case& c : {
           Case{"untrusted", "good", "localhost", false, "untrusted"},
           Case{"self-signed", "self", "localhost", true, "untrusted"},
           Case{"another name", "other", "localhost", true, "name-mismatch"},
           Case{"common name only", "cnOnly", "localhost", true, "name-mismatch"},
           Case{"intermediate not sent", "viaInter", "localhost", true, "untrusted"},
           Case{"expired", "expired", "localhost", true, "untrusted"},
           Case{"address against a DNS entry", "dnsAddress", "127.0.0.1", true, "name-mismatch"},
           Case{"MD5 signature", "md5", "localhost", true, "weak-signature"},
           Case{"SHA-1 signature", "sha1", "localhost", true, "weak-signature"},
           Case{"SHA-224 signature", "sha224", "localhost", true, "weak-signature"},
           Case{"RSA-1024 leaf", "rsa1024", "localhost", true, "weak-key"},
           Case{"RSA-1024 intermediate", "viaWeakInter", "localhost", true, "weak-key"},
       }) {
    std::vector<EnvironmentChange> roots =
        c.withTestRoots ? testRoots() : std::vector<EnvironmentChange>{{"PLOMIR_TLS", "1"}};
    EXPECT_EQ(runAgainst(tlsWith(c.certificate), c.host, roots), 0) << c.name;
    expectRefused(c.name);
    EXPECT_EQ(tlsResult(), c.result) << c.name;
    startAfresh();
  }
}

TEST_F(Tls, AServerOfferingOnlyTls11GetsNothing) {
  testserver::ServerScript script = tlsWith("good");
  script.tls->onlyTls11 = true;
  EXPECT_EQ(runAgainst(script, "localhost", testRoots()), 0);
  expectRefused("TLS 1.1");
  EXPECT_EQ(tlsResult(), "protocol-too-old");
}

TEST_F(Tls, APlainServerGetsNothing) {
  EXPECT_EQ(runAgainst({}, "localhost", testRoots()), 0);
  expectRefused("plain");
  EXPECT_EQ(tlsResult(), "plain-server");
}

TEST_F(Tls, APinnedKeyDecidesAloneWithoutChainNamesOrDates) {
  struct Case {
    const char* name;
    const char* certificate;
    bool secondPin;  // the server's pin is the second of two
  };
  for (const Case& c : {Case{"self-signed", "self", false}, Case{"second pin", "good", true},
                        Case{"expired, another name", "selfExpiredOther", false}}) {
    testserver::ServerScript script = tlsWith(c.certificate);
    std::string pin = testserver::TestServer(script).keyPin();
    std::string pins =
        c.secondPin ? "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=;" + pin : pin;
    EXPECT_EQ(runAgainst(script, "localhost", {{"PLOMIR_TLS_PIN", pins}}), 0) << c.name;
    expectAnswered(c.name);
    stopServer();
    startAfresh();
  }
}

TEST_F(Tls, APinnedWeakKeyGetsNothing) {
  testserver::ServerScript script = tlsWith("rsa1024");
  std::string pin = testserver::TestServer(script).keyPin();
  EXPECT_EQ(runAgainst(script, "localhost", {{"PLOMIR_TLS_PIN", pin}}), 0);
  expectRefused("pinned RSA-1024");
  EXPECT_EQ(tlsResult(), "weak-key");
}

// The relay never sends a client certificate: a server that asks for one is answered when the
// certificate is optional, and refuses the relay when it is required (under TLS 1.3 only after
// the handshake, so the run ends at the greeting's read).
TEST_F(Tls, AServerAskingForAClientCertificate) {
  using testserver::ClientCertificate;
  testserver::ServerScript script = tlsWith("good");
  script.tls->clientCertificate = ClientCertificate::Optional;
  EXPECT_EQ(runAgainst(script, "localhost", testRoots()), 0);
  expectAnswered("optional");
  stopServer();
  startAfresh();
  script.tls->clientCertificate = ClientCertificate::Required;
  EXPECT_EQ(runAgainst(script, "localhost", testRoots()), 0);
  expectRefused("required");
}

// At the real bound, once: a server that dribbles its handshake (a byte every 3 s, so the 5 s
// without progress never passes) is given up after the handshake's 20 s in all.
TEST_F(Tls, AServerDribblingItsHandshakeIsGivenUpAfterTheBound) {
  testserver::ServerScript script = tlsWith("good");
  script.tls->dribbleHandshake = true;
  EXPECT_EQ(runAgainst(script, "localhost", testRoots()), 0);
  EXPECT_TRUE(isOneLineWith(sharedLog(), NoConnection));
  EXPECT_EQ(tlsResult(), "timed-out");
  EXPECT_NE(trace().find("the handshake took longer than 20000 ms"), std::string::npos) << trace();
}

TEST_F(Tls, AWrongPinGetsNothing) {
  EXPECT_EQ(
      runAgainst(tlsWith("good"), "localhost",
                 {{"PLOMIR_TLS_PIN", "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="}}),
      0);
  expectRefused("wrong pin");
  EXPECT_EQ(tlsResult(), "pin-mismatch");
}

TEST_F(Tls, AMalformedOptionEndsWith217BeforeAnyConnection) {
  for (std::vector<EnvironmentChange> malformed :
       {std::vector<EnvironmentChange>{{"PLOMIR_TLS", "yes"}},
        std::vector<EnvironmentChange>{{"PLOMIR_TLS_PIN", "sha256//short="}}}) {
    EXPECT_EQ(runAgainst(tlsWith("good"), "localhost", malformed), 217);
    EXPECT_EQ(sharedLog(), "");
    EXPECT_NE(trace().find(" end: failure=tls-config, "), std::string::npos) << trace();
    EXPECT_EQ(readBytes(sharedResponse()), "earlier answer\r\n");
    stopServer();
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
  for (const Case& c :
       {Case{"greeting and answer together", testserver::AnswerMode::AnswerWithGreeting, "OK"},
        Case{"reset after the answer", testserver::AnswerMode::ResetAfterAnswer, "OK"},
        Case{"answer of 32 MiB", testserver::AnswerMode::Normal,
             testserver::patternAnswer(32 << 20)}}) {
    testserver::ServerScript script = tlsWith("good");
    script.answerMode = c.mode;
    script.answer = c.answer;
    EXPECT_EQ(runAgainst(script, "localhost", testRoots()), 0) << c.name;
    EXPECT_TRUE(readBytes(sharedResponse()) == c.answer + "\r\n") << c.name;
    EXPECT_EQ(sharedLog(), "") << c.name;
    stopServer();
    startAfresh();
  }
}

// Servers that end the connection without TLS's close_notify read as a close, as over TCP.
TEST_F(Tls, ACloseWithoutCloseNotifyIsTracedAsAClose) {
  testserver::ServerScript script = tlsWith("good");
  script.answerMode = testserver::AnswerMode::CloseBeforeAnswerEnd;
  EXPECT_EQ(runAgainst(script, "localhost", testRoots()), 0);
  EXPECT_NE(trace().find("stopped-by=closed"), std::string::npos) << trace();
}

TEST_F(Tls, A32MiBAnswerFitsIn96MiBAsOverPlainTcp) {
  if (PLOMIR_SANITIZED) GTEST_SKIP() << "the sanitizers reserve more than any such limit";
  testserver::ServerScript script = tlsWith("good");
  script.answer = testserver::patternAnswer(32 << 20);
  serve(script);
  commandServer("STATUS");
  std::vector<EnvironmentChange> environment = testRoots();
  environment.push_back({"PLOMIR_EARLY_ANSWER", "1"});
  EXPECT_EQ(runRelay(sharedFolder(), {}, environment, {"/usr/bin/prlimit", "--as=100663296"}), 0);
  EXPECT_EQ(readBytes(sharedResponse()).size(), (32u << 20) + 2);
}

TEST_F(Tls, TheTraceShowsTheServersKeyAndNoConversationBytes) {
  const std::string marker = "ANS-5e1f0c9a7b3d2468-BALANCE";
  testserver::ServerScript script = tlsWith("good");
  script.answer = marker;
  EXPECT_EQ(runAgainst(script, "localhost", testRoots()), 0);
  std::string trace = this->trace();
  EXPECT_NE(trace.find(", tls=roots, "), std::string::npos) << trace;
  EXPECT_NE(trace.find(" tls: mode=roots, result=verified, protocol=\"TLSv1.3\""),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find("pin=\"" + server->keyPin() + "\""), std::string::npos) << trace;
  EXPECT_EQ(trace.find("ANS-5e1f0c9a7b3d2468"), std::string::npos) << trace;
}

}  // namespace
}  // namespace plomir::testing
