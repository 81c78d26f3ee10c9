/*
 * Checks the settings code in layers. The grammar tests give text to parseSettings, the choice
 * tests pass its sections with a hand-made environment to chooseRunOptions or chooseServerOptions,
 * and the SettingsReading fixture runs readSettings from start to end with a fake system and files
 * in a temporary folder. The option table tests compare the code's table with the integrators'
 * guide and the policy template, both read from the source tree, so changing an option means
 * changing those documents as well. Expected sources are written in sourceText's words, such as
 * "file:7", so adding a line to a test's settings text shifts the values expected after it.
 */
#include "src/settings/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "src/platform/socket.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_system.h"
#include "tests/support/temp_folder.h"

namespace plomir {
namespace {

const std::string PinA = "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
// The last character before the padding is A because 32 bytes are 256 bits: 42 characters carry
// 252 of them, and the 43rd holds four bits and two spare ones. A B there would set a spare bit,
// and the pin could not be expected to come back from pinText letter for letter, which
// EachServerGetsOnlyItsOwnPins compares.
const std::string PinB = "sha256//BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBA=";

// The map moves into the returned function, so the reader owns its variables and may outlive the
// caller's argument. A name that is not in the map reads as nullopt, while a variable set to ""
// reads as an empty string; the switch tests depend on that difference, since a set but empty
// variable still decides.
Environment environmentOf(std::map<std::string, std::string, std::less<>> variables) {
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

ServerEnvironment serverEnvironment(std::optional<std::string> tls, std::optional<std::string> pins,
                                    std::optional<int> timeout = std::nullopt) {
  // The members are filled in their declared order, and the client certificate and its store keep
  // their empty defaults. The second member, tlsSet, becomes true when either text is given, so
  // pins alone count as a TLS choice: with PinB and no mode, a later test expects Pin with the
  // source "env".
  return {readTlsSettings(tls, pins), tls || pins, timeout};
}

TEST(SettingsGrammar, AcceptsTheFormsAnAdministratorWrites) {
  struct Case {
    std::string text;
    std::string relayTrace;            // [relay] trace's value and line, "" when absent
    std::vector<std::string> servers;  // name (or "address"):port of each server section
  };
  for (const Case& c : std::vector<Case>{
           {"", "", {}},
           {"\xEF\xBB\xBF[relay]\r\ntrace = on\r\n", "on@2", {}},
           {"[relay]\ntrace=on", "on@2", {}},
           {"; comment\n# comment\n  ; indented\n\n[RELAY]\n\tTRACE\t=\tOn \t\r\n", "on@6", {}},
           {"[ relay ]\ntrace = off\n", "off@2", {}},
           {"[server Host.Example]\ntls = roots\n", "", {"host.example:"}},
           {"[Server host:03434]\ntls = off\n", "", {"host:3434"}},
           {"[server [::1]:3434]\ntls = off\n[server [FE80::1]]\ntls = off\n",
            "",
            {"address:3434", "address:"}},
           {"[server shop.example.]\n[server 10.0.0.1:1]\n[server _pc-7]\n",
            "",
            {"shop.example:", "address:1", "_pc-7:"}},
           {"[server  a ]\n[server a:1]\n", "", {"a:", "a:1"}},
           // A lone CR ends a line, as Notepad shows it.
           {"; comment\r[relay]\rtrace = on\r", "on@3", {}},
           {"[relay]\r\n\rtrace = on", "on@3", {}},
       }) {
    SettingsParse parse = parseSettings(c.text);
    // The streamed text is evaluated only when the assertion fails, which is when the error
    // exists, so reading through the optional here does not touch an empty one.
    ASSERT_FALSE(parse.error) << c.text << ": line " << parse.error->line << " "
                              << parse.error->what;
    auto trace = parse.file.relay.find("trace");
    std::string relayTrace = trace == parse.file.relay.end()
                                 ? ""
                                 : trace->second.text + "@" + std::to_string(trace->second.line);
    EXPECT_EQ(relayTrace, c.relayTrace) << c.text;
    std::vector<std::string> servers;
    // An address has no name to print, so the word "address" stands in for it. Port 0 means that
    // the entry gave none and prints as nothing after the colon, as in "a:" for [server a].
    for (const ServerSection& server : parse.file.servers)
      servers.push_back((server.entry.address ? "address" : server.entry.name) + ":" +
                        (server.entry.port ? std::to_string(server.entry.port) : ""));
    EXPECT_EQ(servers, c.servers) << c.text;
  }
}

TEST(SettingsGrammar, RefusesEveryMistakeWithItsLine) {
  struct Case {
    std::string text;
    int line;
    std::string what;  // a part of the message
  };
  // The byte rows separate two refusals. "h\xC3\xA9" is proper UTF-8 but no host name, while a
  // lone \xE9, the overlong form \xC0\xAF and the encoded surrogate \xED\xA0\x80 are not UTF-8 at
  // all. A byte order mark is skipped at the very start of the text but is part of the key on a
  // later line, hence "unknown key". A broken pair of keys is reported at the key that is there:
  // tls when the pin is missing, tls-pin when the mode does not call for it.
  for (const Case& c : std::vector<Case>{
           {"trace = on\n", 1, "before any [section]"},
           {"[relay]\ntrace on\n", 2, "neither"},
           {"[relay]\n[relays]\n", 2, "unknown section [relays]"},
           {"[relay\n", 1, "closing ]"},
           {"[relay]\ncolour = red\n", 2, "unknown key colour"},
           {"[relay]\ntrace = yes\n", 2, "trace must be on or off"},
           {"[relay]\ntrace = 1\n", 2, "on or off"},
           {"[relay]\ntrace =\n", 2, "on or off"},
           {"[relay]\ntrace = on\nTrace = off\n", 3, "stands already at line 2"},
           {"[relay]\n[server a]\n[RELAY]\n", 3, "stands already at line 1"},
           // Two sections of one kind that name one server, however they are spelt.
           {"[server A:1]\n[server a:0001]\n", 2, "names the same server as the section at line 1"},
           {"[server 0x7f.0.0.1:1]\n[server 127.0.0.1:1]\n", 2, "the same server"},
           {"[server shop.example]\n[server Shop.Example.]\n", 2, "the same server"},
           {"[server [::1]:1]\n[server [0:0::1%1]:1]\n", 2, "the same server"},
           {"[server *:1]\n", 1, "neither a host name nor an address"},
           {"[server 127.0.0.1%1:1]\n", 1, "a zone goes only on an IPv6 address"},
           {"[server a..b]\n", 1, "neither a host name"},
           {"[server :1]\n", 1, "the host is empty"},
           {"[server [shop]:1]\n", 1, "not an IPv6 address"},
           {"[server a]\nearly-answer = on\n", 2, "belongs in [relay]"},
           {"[server a]\ntls = yes\n", 2, "off, roots or pin"},
           {"[server a]\ntls = pin\n", 2, "tls = pin needs tls-pin"},
           {"[server a]\ntls-pin = " + PinA + "\n", 2, "tls-pin needs tls = pin"},
           {"[relay]\ntls = roots\ntls-pin = " + PinA + "\n", 3, "tls-pin needs tls = pin"},
           {"[server a]\ntls = pin\ntls-pin = " + PinA + ";sha256//x\n", 3, "entry 2"},
           {"[server a]\nconnect-timeout = 0\n", 2, "from 1 to 120"},
           {"[server a]\nconnect-timeout = 121\n", 2, "from 1 to 120"},
           {"[server a]\nconnect-timeout = 5s\n", 2, "from 1 to 120"},
           {"[server a]\nclient-certificate = " + std::string(39, 'a') + "\n", 2, "40 hex digits"},
           {"[server a]\nclient-certificate = sha1:" + std::string(40, 'a') + "\n", 2,
            "40 hex digits"},
           {"[relay]\nclient-certificate-store = LocalMachine\n", 2, "must be user or machine"},
           {"[server ::1]\n", 1, "in brackets"},
           {"[server [::1]x]\n", 1, "follows the IPv6 address"},
           {"[server a:70000]\n", 1, "port"},
           {"[server a:]\n", 1, "port"},
           {"[server]\n", 1, "unknown section"},
           {"[server h\xC3\xA9]\n", 1, "neither a host name"},
           {"[relay]\n; caf\xE9\n", 2, "not UTF-8"},
           {"[relay]\n\xC0\xAF\n", 2, "not UTF-8"},
           {"[relay]\n\xED\xA0\x80\n", 2, "not UTF-8"},
           {std::string("[relay]\n\xEF\xBB\xBFtrace = on\n"), 2, "unknown key"},
           {"[relay]\rtrace = maybe\r", 2, "on or off"},
           {"[relay]\r; caf\xE9\r", 2, "not UTF-8"},
           // A mistake found after the last line leaves no section behind either.
           {"[server 127.0.0.1]\ntls = pin\n[relay]\n", 2, "tls = pin needs tls-pin"},
       }) {
    SettingsParse parse = parseSettings(c.text);
    ASSERT_TRUE(parse.error) << c.text;
    // A refused text hands back no sections, even when correct lines came before the mistake.
    // Callers can therefore use the file part without first asking whether there was an error.
    EXPECT_TRUE(parse.file.relay.empty() && parse.file.servers.empty()) << c.text;
    EXPECT_EQ(parse.error->line, c.line) << c.text;
    // The table holds a part of each message, so its wording can grow around that part without
    // changing the row.
    EXPECT_NE(parse.error->what.find(c.what), std::string::npos)
        << c.text << ": " << parse.error->what;
  }
}

TEST(SettingsGrammar, TheIntegratorsGuideExampleMeansWhatItSays) {
  std::string guide = testing::readBytes(PLOMIR_SOURCE_DIR "/docs/integrators.md");
  // The first ini block of the guide is the one tested. An example placed before it would be
  // parsed instead, and the values expected below would then have to follow that one.
  std::size_t start = guide.find("```ini");
  ASSERT_NE(start, std::string::npos);
  // Moves past the rest of the fence's own line, so the text handed to the parser begins with the
  // example's first line and ends just before the closing fence.
  start = guide.find('\n', start) + 1;
  SettingsParse parse = parseSettings(guide.substr(start, guide.find("```", start) - start));
  ASSERT_FALSE(parse.error) << parse.error->line << ": " << parse.error->what;
  // No variable is set here, so the values expected below come from the guide's example or the
  // defaults. Editing the example's hosts, pins or timeouts means editing them here too.
  ServerEnvironment none = serverEnvironment(std::nullopt, std::nullopt);
  ServerOptions main = chooseServerOptions(none, parse.file, "CMD1.example.com", 3434);
  EXPECT_EQ(main.tls.mode, TlsMode::Pin);
  EXPECT_EQ(main.tls.pins.size(), 2u);
  EXPECT_EQ(main.connectTimeoutS, 10);
  EXPECT_EQ(chooseServerOptions(none, parse.file, "branch.example.com", 1).tls.mode,
            TlsMode::Roots);
  EXPECT_EQ(chooseServerOptions(none, parse.file, "10.0.0.7", 3434).connectTimeoutS, 30);
}

TEST(RunOptionChoice, TheEnvironmentDecidesOverTheFileAndOnlyOneSwitchesOn) {
  struct Case {
    std::map<std::string, std::string, std::less<>> environment;
    std::string relay;  // the [relay] section's lines
    bool on;
    std::string source;
  };
  // A variable that is set decides even when it switches nothing on: with PLOMIR_TRACE as "" and
  // trace = on in the file, the switch is off and its source is "env". An absent variable leaves
  // the choice to the file, and without a line there the default applies.
  for (const Case& c : std::vector<Case>{
           {{}, "", false, "default"},
           {{}, "trace = on", true, "file:2"},
           {{}, "trace = off", false, "file:2"},
           {{{"PLOMIR_TRACE", "1"}}, "", true, "env"},
           {{{"PLOMIR_TRACE", "0"}}, "trace = on", false, "env"},
           {{{"PLOMIR_TRACE", ""}}, "trace = on", false, "env"},
           {{{"PLOMIR_TRACE", "1"}}, "trace = off", true, "env"},
       }) {
    SettingsParse parse = parseSettings("[relay]\n" + c.relay + "\n");
    ASSERT_FALSE(parse.error);
    RunOptions run = chooseRunOptions(environmentOf(c.environment), parse.file.relay);
    EXPECT_EQ(run[options::Trace].on, c.on) << c.relay;
    EXPECT_EQ(sourceText(run[options::Trace].source), c.source) << c.relay;
    // The other switch stays at its default in each row, which shows that a value for trace does
    // not spill over into its neighbour in the array.
    EXPECT_FALSE(run[options::EarlyAnswer].on);
    EXPECT_EQ(sourceText(run[options::EarlyAnswer].source), "default");
  }
}

TEST(ServerOptionChoice, TheMostSpecificPlaceDecides) {
  const std::string file =
      "[relay]\ntls = roots\nconnect-timeout = 30\n"  // lines 1-3
      "[server a.example]\ntls = off\n"               // lines 4-5
      "[server A.example:3434]\ntls = pin\ntls-pin = " +
      PinA +                     // lines 6-8
      "\nconnect-timeout = 5\n"  // line 9
      "[server [::1]:3434]\ntls = pin\ntls-pin = " +
      PinB + "\n";  // lines 10-12
  SettingsParse parse = parseSettings(file);
  ASSERT_FALSE(parse.error) << parse.error->what;
  struct Case {
    std::string host, port;
    ServerEnvironment environment;
    TlsMode mode;
    std::string tlsSource;
    int timeout;
    std::string timeoutSource;
  };
  ServerEnvironment none = serverEnvironment(std::nullopt, std::nullopt);
  // The "1" reads as Roots, as the b.example row with this environment shows, and 60 differs from
  // both timeouts in the file, so a timeout's origin can be told from its number.
  ServerEnvironment rootsEverywhere = serverEnvironment("1", std::nullopt, 60);
  for (const Case& c : std::vector<Case>{
           {"a.example", "3434", none, TlsMode::Pin, "file:7", 5, "file:9"},
           {"A.EXAMPLE", "03434", none, TlsMode::Pin, "file:7", 5, "file:9"},
           {"a.example", "3435", none, TlsMode::Off, "file:5", 30, "file:3"},
           {"b.example", "3434", none, TlsMode::Roots, "file:2", 30, "file:3"},
           {"::1", "3434", none, TlsMode::Pin, "file:11", 30, "file:3"},
           // A blanket variable never overrides what was written for one server.
           {"a.example", "3434", rootsEverywhere, TlsMode::Pin, "file:7", 5, "file:9"},
           {"a.example", "1", rootsEverywhere, TlsMode::Off, "file:5", 60, "env"},
           // ...but decides over [relay].
           {"b.example", "3434", serverEnvironment(std::nullopt, PinB), TlsMode::Pin, "env", 30,
            "file:3"},
           {"b.example", "3434", rootsEverywhere, TlsMode::Roots, "env", 60, "env"},
           // A host with bytes outside ASCII never names a section.
           {"a.exampl\xE9", "3434", none, TlsMode::Roots, "file:2", 30, "file:3"},
       }) {
    // The command's port is text, and servicePort turns it into the number that sections are
    // matched by. That is how "03434" finds the section written with 3434.
    ServerOptions chosen =
        chooseServerOptions(c.environment, parse.file, c.host, platform::servicePort(c.port));
    EXPECT_EQ(chosen.tls.mode, c.mode) << c.host << ":" << c.port;
    EXPECT_EQ(sourceText(chosen.tlsSource), c.tlsSource) << c.host << ":" << c.port;
    EXPECT_EQ(chosen.connectTimeoutS, c.timeout) << c.host << ":" << c.port;
    EXPECT_EQ(sourceText(chosen.connectTimeoutSource), c.timeoutSource) << c.host;
  }
}

// Each server offers the certificate its own place names, from the store its own place names;
// the two keys are decided apart, and the store defaults to the user's.
TEST(ServerOptionChoice, EachServerGetsItsOwnClientCertificateAndStore) {
  const std::string A(40, 'a'), B(40, 'b');
  SettingsParse parse = parseSettings(
      "[relay]\nclient-certificate-store = machine\n"
      "[server shop.example]\ntls = roots\nclient-certificate = " +
      A + "\n[server other.example:3434]\ntls = roots\n" + "client-certificate = " +
      B.substr(0, 20) + " " + B.substr(20) + "\nclient-certificate-store = user\n");
  ASSERT_FALSE(parse.error) << parse.error->what;
  // The store is left unset in this environment, so the thumbprint comes from the variable while
  // the store still falls through to [relay]'s machine. The last row expects exactly that mixture.
  ServerEnvironment envCertificate{};
  envCertificate.clientCertificate = readThumbprint(B);
  struct Case {
    std::string host;
    ServerEnvironment environment;
    std::string thumbprint;  // empty: none offered
    platform::CertificateStore store;
    std::string source;
  };
  for (const Case& c : std::vector<Case>{
           {"shop.example",
            {},
            std::string(40, 'A'),
            platform::CertificateStore::Machine,
            "file:5"},
           {"other.example", {}, std::string(40, 'B'), platform::CertificateStore::User, "file:8"},
           {"third.example", {}, "", platform::CertificateStore::User, "default"},
           {"third.example", envCertificate, std::string(40, 'B'),
            platform::CertificateStore::Machine, "env"},
       }) {
    ServerOptions chosen = chooseServerOptions(c.environment, parse.file, c.host, 3434);
    EXPECT_EQ(sourceText(chosen.clientCertificateSource), c.source) << c.host;
    ASSERT_EQ(chosen.clientCertificate.has_value(), !c.thumbprint.empty()) << c.host;
    // The row that expects no certificate ends here, so the store in its table entry is not
    // compared.
    if (!chosen.clientCertificate) continue;
    EXPECT_EQ(platform::thumbprintText(chosen.clientCertificate->thumbprint), c.thumbprint);
    EXPECT_EQ(chosen.clientCertificate->store, c.store) << c.host;
  }
}

// A section protects its server however the command file spells the host and port that the
// relay then connects to: the port as the system's service lookup reads it, an address as the
// system's numeric parse reads it.
TEST(ServerOptionChoice, ASectionNamesItsServerHoweverTheCommandSpellsIt) {
  // The first section is tied to port 9418, and the second has no port and so covers ::1 at
  // whatever port is asked for. Both set roots because the default is off, so the mode alone tells
  // whether a section matched.
  SettingsParse parse =
      parseSettings("[server 127.0.0.1:9418]\ntls = roots\n[server [::1]]\ntls = roots\n");
  ASSERT_FALSE(parse.error);
  struct Case {
    const char* host;
    const char* port;
    TlsMode mode;
  };
  for (const Case& c : {
           Case{"127.0.0.1", "9418", TlsMode::Roots}, Case{"127.0.0.1", "009418", TlsMode::Roots},
           Case{"127.0.0.1", "+9418", TlsMode::Roots}, Case{"127.0.0.1", " 9418", TlsMode::Roots},
           Case{"127.0.0.1", "git", TlsMode::Roots},  // the service's name
           Case{"127.1", "9418", TlsMode::Roots}, Case{"127.000.000.001", "9418", TlsMode::Roots},
           Case{"0:0:0:0:0:0:0:1", "3434", TlsMode::Roots}, Case{"::0001", "3434", TlsMode::Roots},
           Case{"127.0.0.2", "9418", TlsMode::Off}, Case{"127.0.0.1", "9419", TlsMode::Off},
           Case{"127.0.0.1", "no-such-service", TlsMode::Off},
           Case{"localhost", "9418", TlsMode::Off},  // a name is compared as written
       }) {
    // An unknown service name gives no port. A section with a port cannot match then, so
    // "no-such-service" ends at the default, off, although the host is the same.
    std::optional<int> port = platform::servicePort(c.port);
    EXPECT_EQ(chooseServerOptions({}, parse.file, c.host, port).tls.mode, c.mode)
        << c.host << " port \"" << c.port << "\"";
  }
}

TEST(ServerOptionChoice, EachServerGetsOnlyItsOwnPins) {
  SettingsParse parse = parseSettings("[server a]\ntls = pin\ntls-pin = " + PinA +
                                      "\n[server b]\ntls = pin\ntls-pin = " + PinB + "\n");
  ASSERT_FALSE(parse.error);
  ServerEnvironment none = serverEnvironment(std::nullopt, std::nullopt);
  // Port 1 appears in neither section. Both entries are bare hosts, so they apply all the same,
  // and a pin taken from the wrong section would show in the two comparisons below.
  std::vector<KeyPin> a = chooseServerOptions(none, parse.file, "a", 1).tls.pins;
  std::vector<KeyPin> b = chooseServerOptions(none, parse.file, "b", 1).tls.pins;
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(pinText(a[0]), PinA);
  EXPECT_EQ(pinText(b[0]), PinB);
}

TEST(ServerOptionChoice, WithoutFileOrVariablesNothingChanges) {
  ServerOptions chosen =
      chooseServerOptions(serverEnvironment(std::nullopt, std::nullopt), {}, "127.0.0.1", 3434);
  EXPECT_EQ(chosen.tls.mode, TlsMode::Off);
  EXPECT_EQ(chosen.connectTimeoutS, 0);
  EXPECT_EQ(sourceText(chosen.tlsSource), "default");
}

// Runs readSettings as a whole against real files in a temporary folder. The place is handed in
// ready-made, so a test says that PLOMIR_SETTINGS names a file by filling `named`, and setting
// that variable in the environment map is not needed. The folder and the clock live as long as one
// test, while read builds a fresh fake system for each call, so two calls in one test share files
// but no environment or policy.
class SettingsReading : public ::testing::Test {
 protected:
  Settings read(const SettingsPlace& place,
                std::map<std::string, std::string, std::less<>> environment = {},
                const platform::PolicyRead& policy = {}) {
    testing::FakeSystem system;
    system.environment = {environment.begin(), environment.end()};
    system.policy = policy;
    return readSettings(system, place, clock);
  }

  testing::TempFolder temp;
  testing::FakeClock clock;
};

TEST_F(SettingsReading, NoFileBesideTheProgramMeansNoSettings) {
  // The path is given but nothing is written there. A file that is absent beside the program is
  // normal and leaves `file` empty; the same absence is an error when the file was named, as
  // MistakesAreFailuresThatAreTraced shows.
  Settings settings = read({.besideProgram = temp.at("plomir-relay.ini")});
  EXPECT_FALSE(settings.error);
  EXPECT_EQ(settings.file, "");
  EXPECT_FALSE(traceWanted(settings));
}

TEST_F(SettingsReading, AFileBesideTheProgramSwitchesTheTraceOn) {
  std::string path = temp.at("plomir-relay.ini");
  testing::writeBytes(path, "[relay]\r\ntrace = on\r\n");
  Settings settings = read({.besideProgram = path});
  EXPECT_FALSE(settings.error);
  EXPECT_EQ(settings.file, path);
  EXPECT_TRUE(traceWanted(settings));
  EXPECT_EQ(sourceText(settings.run[options::Trace].source), "file:2");
}

TEST_F(SettingsReading, TheNamedFileStandsInsteadOfTheOneBesideTheProgram) {
  std::string beside = temp.at("plomir-relay.ini");
  std::string named = temp.at("other.ini");
  testing::writeBytes(beside, "[relay]\ntrace = on\n");
  // An empty file is a valid settings file with no options. The one beside the program switches
  // the trace on, so if the two were merged, or the empty one were passed over, the trace would be
  // on below.
  testing::writeBytes(named, "");
  Settings settings = read({.named = named, .besideProgram = beside});
  EXPECT_FALSE(settings.error);
  EXPECT_EQ(settings.file, named);
  EXPECT_FALSE(settings.run[options::Trace].on);
}

// After a settings failure only the environment's values stand, as the documents say: nothing
// half-read from the file reaches the run, the trace or the check.
TEST_F(SettingsReading, AFailureKeepsNothingOfTheFile) {
  std::string path = temp.at("plomir-relay.ini");
  testing::writeBytes(path, "[relay]\ntrace = on\n[server 127.0.0.1]\ntls = pin\n[server b]\n");
  Settings settings = read({.besideProgram = path}, {{"PLOMIR_EARLY_ANSWER", "1"}});
  ASSERT_TRUE(settings.error);
  EXPECT_TRUE(settings.sections.relay.empty() && settings.sections.servers.empty());
  EXPECT_EQ(sourceText(settings.run[options::Trace].source), "default");
  EXPECT_EQ(sourceText(settings.run[options::EarlyAnswer].source), "env");
}

TEST_F(SettingsReading, MistakesAreFailuresThatAreTraced) {
  std::string broken = temp.at("broken.ini");
  testing::writeBytes(broken, "[relay]\ntrace = maybe\n");
  struct Case {
    SettingsPlace place;
    std::map<std::string, std::string, std::less<>> environment;
    std::string where;
    int line;
    bool traced;
  };
  for (const Case& c : std::vector<Case>{
           {{.named = temp.at("missing.ini")}, {}, temp.at("missing.ini"), 0, true},
           {{.named = ""}, {}, "PLOMIR_SETTINGS", 0, true},
           {{.besideProgram = broken}, {}, broken, 2, true},
           {{.besideProgram = broken}, {{"PLOMIR_TRACE", "0"}}, broken, 2, false},
           {{.besideProgramUnnameable = true}, {}, "plomir-relay.ini", 0, true},
           {{}, {{"PLOMIR_CONNECT_TIMEOUT", "0"}}, "PLOMIR_CONNECT_TIMEOUT", 0, true},
           {{}, {{"PLOMIR_CONNECT_TIMEOUT", "121"}}, "PLOMIR_CONNECT_TIMEOUT", 0, true},
           {{}, {{"PLOMIR_CLIENT_CERTIFICATE", "3B1E"}}, "PLOMIR_CLIENT_CERTIFICATE", 0, true},
           {{},
            {{"PLOMIR_CLIENT_CERTIFICATE_STORE", "computer"}},
            "PLOMIR_CLIENT_CERTIFICATE_STORE",
            0,
            true},
       }) {
    Settings settings = read(c.place, c.environment);
    ASSERT_TRUE(settings.error) << c.where;
    EXPECT_EQ(settings.error->place, c.where);
    EXPECT_EQ(settings.error->line, c.line) << c.where;
    EXPECT_EQ(traceWanted(settings), c.traced) << c.where;
  }
}

TEST_F(SettingsReading, TheConnectBoundComesFromTheEnvironmentToo) {
  // 120 is the highest value accepted; the table above has 0 and 121, the nearest values outside
  // the range, as errors.
  Settings settings = read({}, {{"PLOMIR_CONNECT_TIMEOUT", "120"}});
  EXPECT_FALSE(settings.error);
  EXPECT_EQ(settings.environment.connectTimeoutS, 120);
}

}  // namespace
}  // namespace plomir

namespace plomir {
namespace {

// A Markdown table row's cells, without the blanks around them.
std::vector<std::string> cellsOf(std::string_view row) {
  // A cell is the text between two neighbouring bars, so "| a | b |" gives "a" and "b", and what
  // stands before the first bar or after the last is left out. A row without a bar gives no cells:
  // find returns npos, adding 1 wraps it to 0, and the second search finds nothing either.
  std::vector<std::string> cells;
  std::size_t start = row.find('|');
  for (std::size_t end = row.find('|', start + 1); end != std::string_view::npos;
       start = end, end = row.find('|', start + 1)) {
    std::string_view cell = row.substr(start + 1, end - start - 1);
    while (cell.starts_with(' ')) cell.remove_prefix(1);
    while (cell.ends_with(' ')) cell.remove_suffix(1);
    // The cell is a view into the caller's row, so it is copied into a string here and the result
    // stays valid after the row is gone.
    cells.emplace_back(cell);
  }
  return cells;
}

// The guide's option table is what integrators read: every integrator option of the one table
// in the code has its row, with its key and where it may stand, and no row names another.
const std::string Relay = "HKLM\\SOFTWARE\\Policies\\Plomir\\Relay";

// The machine's policy, as the registry would give it: Relay's values, then its subkeys.
platform::PolicyRead policyOf(std::vector<platform::PolicyKey> keys) {
  // The empty second member says that reading the policy met no problem. The one case with a
  // problem builds its PolicyRead by hand.
  return {std::move(keys), std::nullopt};
}

// What an administrator locks in the policy decides over the file and the environment, the
// most specific key first; and over a file's per-server section too.
TEST_F(SettingsReading, ThePolicyDecidesFirst) {
  std::string path = temp.at("plomir-relay.ini");
  testing::writeBytes(path,
                      "[relay]\ntrace = off\n[server 10.1.1.1:3434]\ntls = off\n"
                      "[server 10.9.9.9]\ntls = pin\ntls-pin = " +
                          PinB + "\n");
  // As the administrative template's lists write them: a key per option, a value per entry.
  platform::PolicyRead policy = policyOf({
      {"", {{"Trace", "On"}, {"tls", "roots"}}},
      {"tls", {{"10.1.1.1:3434", "pin"}}},
      {"tls-pin", {{"10.1.1.1:3434", PinA}}},
      {"Connect-Timeout", {{"10.1.1.1:3434", "7"}}},
  });
  // The variable and the file both switch the trace off, so only the policy can have turned it on.
  // The names and words in mixed case, such as Trace, On and Connect-Timeout, are read as their
  // lower-case forms.
  Settings settings = read({.besideProgram = path}, {{"PLOMIR_TRACE", "0"}}, policy);
  ASSERT_FALSE(settings.error) << settings.error->what;
  EXPECT_TRUE(settings.run[options::Trace].on);
  EXPECT_EQ(sourceText(settings.run[options::Trace].source), "policy");
  struct Case {
    const char* host;
    TlsMode mode;
    int timeout;
  };
  for (Case c : {Case{"10.1.1.1", TlsMode::Pin, 7},    // HOST:PORT over the file's off
                 Case{"10.9.9.9", TlsMode::Roots, 0},  // Relay over the file's per-server pin
                 Case{"10.5.5.5", TlsMode::Roots, 0}}) {
    ServerOptions chosen =
        chooseServerOptions(settings.environment, settings.sections, c.host, 3434, settings.policy);
    EXPECT_EQ(chosen.tls.mode, c.mode) << c.host;
    EXPECT_EQ(sourceText(chosen.tlsSource), "policy") << c.host;
    EXPECT_EQ(chosen.connectTimeoutS, c.timeout) << c.host;
  }
}

TEST_F(SettingsReading, BesideRelayIgnoresTheNamedFile) {
  std::string beside = temp.at("plomir-relay.ini");
  std::string named = temp.at("mine.ini");
  testing::writeBytes(beside, "[relay]\ntrace = on\n");
  testing::writeBytes(named, "[relay]\ntrace = off\n");
  // Both reads get the same place and the same two files, and only the policy differs. The files
  // disagree about the trace, so its value shows which one was really read, besides the path that
  // is reported.
  Settings locked = read({.named = named, .besideProgram = beside}, {},
                         policyOf({{"", {{"settings", "beside-relay"}}}}));
  ASSERT_FALSE(locked.error);
  EXPECT_TRUE(locked.namedIgnored);
  EXPECT_EQ(locked.file, beside);
  EXPECT_TRUE(locked.run[options::Trace].on);
  Settings open = read({.named = named, .besideProgram = beside});
  EXPECT_FALSE(open.namedIgnored);
  EXPECT_EQ(open.file, named);
}

// A policy the relay cannot use ends every run, naming the registry key and the value.
TEST_F(SettingsReading, APolicyItCannotUseIsAFailure) {
  struct Case {
    platform::PolicyRead policy;
    std::string place;
    std::string what;
  };
  // The place is the registry key and the message begins with the value's name. Server options sit
  // in one list per option, so some rules reach across lists: [::1]:1 under tls and [::1%1]:1
  // under connect-timeout are one server spelled in two ways and are refused, and a pin listed for
  // b.example does not complete the tls = pin of a.example. A line break is refused even at the
  // end of a value, where the file's grammar would see a line end.
  for (const Case& c : std::vector<Case>{
           {policyOf({{"", {{"trace", "", false}}}}), Relay,
            "value trace is not a string (REG_SZ)"},
           {policyOf({{"", {{"trace", "yes"}}}}), Relay, "value trace: trace must be on or off"},
           {policyOf({{"", {{"tls", "pin"}}}}), Relay,
            "value tls: tls = pin needs tls-pin in the same section"},
           {policyOf({{"", {{"settings", "mine.ini"}}}}), Relay,
            "value settings must be beside-relay"},
           // An entry that names no server, or the server another entry names.
           {policyOf({{"tls", {{"*:1", "roots"}}}}), Relay + "\\tls",
            "value *:1: the host is empty, or neither a host name nor an address (a zone goes "
            "only on an IPv6 address, in brackets)"},
           {policyOf({{"tls", {{"", "roots"}}}}), Relay + "\\tls",
            "value : the host is empty, or neither a host name nor an address (a zone goes only "
            "on an IPv6 address, in brackets)"},
           {policyOf({{"tls", {{"0x7f.0.0.1:1", "off"}, {"127.0.0.1:1", "roots"}}}}),
            Relay + "\\tls",
            "value 127.0.0.1:1: names the same server as value 0x7f.0.0.1:1 of " + Relay + "\\tls"},
           {policyOf({{"tls", {{"[::1]:1", "roots"}}}, {"connect-timeout", {{"[::1%1]:1", "5"}}}}),
            Relay + "\\connect-timeout",
            "value [::1%1]:1: names the same server as value [::1]:1 of " + Relay + "\\tls"},
           // The pair rule across the lists, for one server however each list spells it.
           {policyOf({{"tls", {{"a.example:1", "pin"}}}, {"tls-pin", {{"b.example:1", PinA}}}}),
            Relay + "\\tls", "value a.example:1: tls = pin needs tls-pin in the same section"},
           {policyOf({{"tls", {{"a:1", "maybe"}}}}), Relay + "\\tls",
            "value a:1: tls must be off, roots or pin"},
           {policyOf({{"tls", {{"a:1", "", false}}}}), Relay + "\\tls",
            "value a:1 is not a string (REG_SZ)"},
           {policyOf({{"tls", {{"a:1", "roots\r\n"}}}}), Relay + "\\tls",
            "value a:1 holds a line break"},
           {{{}, platform::PolicyProblem{Relay, "", 5, "Access is denied."}},
            Relay,
            "cannot be read: Access is denied."},
       }) {
    // No file exists at this path, which is not an error in itself, so the failure checked below
    // comes from the policy.
    Settings settings = read({.besideProgram = temp.at("none.ini")}, {}, c.policy);
    ASSERT_TRUE(settings.error) << c.what;
    EXPECT_EQ(settings.error->place, c.place);
    // The message is compared whole, unlike in the grammar's table, so a change of wording has to
    // be made here as well.
    EXPECT_EQ(settings.error->what, c.what);
    EXPECT_TRUE(traceWanted(settings)) << c.what;
  }
}

// One server's lists meet however each spells the server; and what this relay does not read
// (a newer template's value or key, a mistyped name, a key below a list) is listed and ignored,
// so that one policy set across a fleet never stops an older relay's runs.
TEST_F(SettingsReading, ThePolicyIgnoresWhatItDoesNotRead) {
  platform::PolicyRead policy = policyOf({
      {"", {{"colour", "blue"}, {";trace", "on"}, {"future", "", false}, {"trace", "on"}}},
      {"tls", {{"0x7f.0.0.1:3434", "pin"}}, {"Extra"}},
      {"tls-pin", {{"127.0.0.1:3434", PinA}}},
      {"Servers", {{"tls", "off"}}, {"127.0.0.1:3434"}},
      {"Server", {}},
  });
  Settings settings = read({.besideProgram = temp.at("none.ini")}, {}, policy);
  ASSERT_FALSE(settings.error) << settings.error->what;
  // The order is part of the expectation: Relay's own values first, then its subkeys in turn, with
  // a key's subkeys before the key itself, as with Servers. The value future is not a string, yet
  // it is merely listed because its name is not one the relay reads; the same type under trace is
  // a failure. The tls list is read although its subkey Extra is reported.
  EXPECT_EQ(settings.policyIgnored,
            (std::vector<std::string>{Relay + " value colour", Relay + " value ;trace",
                                      Relay + " value future", Relay + "\\tls\\Extra",
                                      Relay + "\\Servers\\127.0.0.1:3434", Relay + "\\Servers",
                                      Relay + "\\Server"}));
  EXPECT_TRUE(settings.run[options::Trace].on);
  ServerOptions chosen =
      chooseServerOptions(settings.environment, settings.sections, "127.1", 3434, settings.policy);
  EXPECT_EQ(chosen.tls.mode, TlsMode::Pin);
  EXPECT_EQ(chosen.tls.pins.size(), 1u);
  // The source keeps the spelling from the list that gave the mode, so an administrator can find
  // that very value in the registry.
  EXPECT_EQ(chosen.tlsSource.entry, "0x7f.0.0.1:3434");
}

TEST_F(SettingsReading, NoPolicyChangesNothing) {
  std::string path = temp.at("plomir-relay.ini");
  testing::writeBytes(path, "[relay]\ntrace = on\n");
  Settings without = read({.besideProgram = path});
  // A Relay key that exists but holds no values has to act like no policy at all, so in both reads
  // the file still decides.
  Settings empty = read({.besideProgram = path}, {}, policyOf({{"", {}}}));
  EXPECT_EQ(sourceText(without.run[options::Trace].source), "file:2");
  EXPECT_EQ(sourceText(empty.run[options::Trace].source), "file:2");
}

TEST(OptionTable, TheIntegratorsGuideListsEveryOptionAsTheCodeDefinesIt) {
  std::string guide = testing::readBytes(PLOMIR_SOURCE_DIR "/docs/integrators.md");
  std::map<std::string, std::vector<std::string>> rows;  // by variable: the row's cells
  // The line break at the front of the search text ties a match to the start of a line, so a
  // variable mentioned inside another row's cell is not taken for a row. Adding 1 to the position
  // steps over that line break.
  for (std::size_t at = guide.find("\n| `PLOMIR_"); at != std::string::npos;
       at = guide.find("\n| `PLOMIR_", at + 1)) {
    std::vector<std::string> cells =
        cellsOf(std::string_view(guide).substr(at + 1, guide.find('\n', at + 1) - at - 1));
    std::string variable = cells.at(0);
    // The first cell is written in backticks, and taking one character off each end leaves the
    // bare variable name, which is how the option table spells it.
    rows[variable.substr(1, variable.size() - 2)] = cells;
  }
  // Counts the options that must have a row. Each one is looked up in `rows` below, so when the
  // two sizes agree at the end there is no room for a row naming something else.
  std::size_t integratorOptions = 0;
  for (const options::Option& option : options::All) {
    if (option.reader != options::Reader::Integrators) continue;
    ++integratorOptions;
    SCOPED_TRACE(option.name);
    ASSERT_TRUE(rows.contains(std::string(option.name)));
    const std::vector<std::string>& cells = rows[std::string(option.name)];
    // Stops before the cells are indexed, since the checks below read as far as the fourth one.
    ASSERT_GE(cells.size(), 4u);
    std::string key = "`";
    key.append(option.key).append("`");
    EXPECT_EQ(cells[1], option.key.empty() ? "—" : key);
    EXPECT_EQ(cells[2], option.scope == options::Scope::Run      ? "`[relay]`"
                        : option.scope == options::Scope::Server ? "`[relay]`, `[server …]`"
                                                                 : "—");
    if (option.kind == options::Kind::Seconds) {
      EXPECT_NE(cells[3].find("from " + std::to_string(option.minimum) + " to " +
                              std::to_string(option.maximum)),
                std::string::npos);
    }
  }
  EXPECT_EQ(rows.size(), integratorOptions) << "a row for an option the code does not have";
}

// The administrative template writes exactly what the relay reads: under the relay's policy key
// every run and server option of the table by its settings key, and the policy's own
// `settings`; and for each server option a list, whose values the relay reads by entry under a
// key of the option's name.
TEST(OptionTable, ThePolicyTemplateWritesWhatTheRelayReads) {
  std::string admx = testing::readBytes(PLOMIR_SOURCE_DIR "/policy/plomir.admx");
  // Collects the different values of one attribute over all elements of one name by searching the
  // text, without an XML parser. The template therefore has to keep a space after the element's
  // name and before the attribute, and double quotes around the value.
  auto attributes = [&](std::string_view element, std::string_view name) {
    std::set<std::string> found;
    // The space after the name keeps a search for "policy" from matching a longer element name
    // that begins with it. The space before the attribute's name does the same for names that end
    // alike.
    std::string open("<");
    open.append(element).append(" ");
    std::string attribute(" ");
    attribute.append(name).append("=\"");
    for (std::size_t at = admx.find(open); at != std::string::npos; at = admx.find(open, at + 1)) {
      std::string tag = admx.substr(at, admx.find('>', at) - at);
      std::size_t start = tag.find(attribute);
      // An element may lack the attribute, for instance a policy whose values are written by the
      // elements inside it, so it is passed over and not counted as an empty value.
      if (start == std::string::npos) continue;
      start += attribute.size();
      found.insert(tag.substr(start, tag.find('"', start) - start));
    }
    return found;
  };
  // Builds what the template should contain from the code's table. An option that lives only in
  // the environment is left out, a run option gives a value under Relay, and a server option gives
  // both a value there and a list in a subkey of its own.
  std::set<std::string> values = {std::string(SettingsPolicyKey)};
  std::set<std::string> lists;
  const std::string Key = "SOFTWARE\\Policies\\Plomir\\Relay";
  for (const options::Option& option : options::All) {
    if (option.scope != options::Scope::EnvironmentOnly) values.insert(std::string(option.key));
    if (option.scope == options::Scope::Server) lists.insert(Key + "\\" + std::string(option.key));
  }
  std::set<std::string> written = attributes("policy", "valueName");
  // A value's name may stand on the policy itself or on an element inside it, so the sets are
  // joined before the comparison. Names found twice fall together, which means the test checks
  // which names are written, not how often.
  for (const char* element : {"enum", "text", "decimal"})
    written.merge(attributes(element, "valueName"));
  EXPECT_EQ(written, values);
  EXPECT_EQ(attributes("policy", "key"), std::set<std::string>{Key});
  EXPECT_EQ(attributes("list", "key"), lists);
  // With an explicit value an administrator types both the name and the data of each list item.
  // The relay needs both, because the name is the server entry and the data is the option's value.
  EXPECT_EQ(attributes("list", "explicitValue"), std::set<std::string>{"true"});
  EXPECT_EQ(std::string(platform::PolicyRoot), "HKLM\\" + Key);

  // What each list writes, a value named by its entry, reads as that server's option.
  std::vector<platform::PolicyKey> keys = {{"", {}}};
  for (const std::string& list : lists) {
    std::string option = list.substr(Key.size() + 1);
    // All lists get the same entry, so tls = pin finds its tls-pin and the pair rule is met.
    // Whatever has no branch gets "9", which suits connect-timeout; a new server option that does
    // not accept 9 needs a branch of its own.
    std::string value = option == options::TlsPin.key                   ? PinA
                        : option == options::Tls.key                    ? "pin"
                        : option == options::ClientCertificate.key      ? std::string(40, 'a')
                        : option == options::ClientCertificateStore.key ? "machine"
                                                                        : "9";
    keys.push_back({option, {{"shop.example:3434", value}}});
  }
  testing::TempFolder temp;
  testing::FakeClock clock;
  testing::FakeSystem system;
  system.policy = policyOf(keys);
  Settings settings = readSettings(system, {.besideProgram = temp.at("none.ini")}, clock);
  ASSERT_FALSE(settings.error) << settings.error->place << ": " << settings.error->what;
  EXPECT_TRUE(settings.policyIgnored.empty());
  // The host differs from the entry shop.example:3434 in case and by its final dot, and still has
  // to match. The environment and the file are both empty here, so a value other than the default
  // can only have come from the policy.
  ServerOptions chosen = chooseServerOptions({}, {}, "SHOP.example.", 3434, settings.policy);
  EXPECT_EQ(chosen.tls.mode, TlsMode::Pin);
  EXPECT_EQ(chosen.connectTimeoutS, 9);
  ASSERT_TRUE(chosen.clientCertificate);
  EXPECT_EQ(platform::thumbprintText(chosen.clientCertificate->thumbprint), std::string(40, 'A'));
  EXPECT_EQ(chosen.clientCertificate->store, platform::CertificateStore::Machine);
}

// Made from the table: every run option has its settings-grammar row (on and off in [relay],
// refused in a server section and with another word) and reads the environment as every switch
// does (only "1" switches on).
TEST(OptionTable, EveryRunOptionHasItsGrammarAndEnvironmentWords) {
  for (const options::Option& option : options::All) {
    if (option.scope != options::Scope::Run) continue;
    SCOPED_TRACE(option.name);
    std::string key(option.key);
    // The word in capitals shows that values are read without regard to case, so "ON" counts as on
    // in the comparison below.
    for (const char* word : {"on", "off", "ON"}) {
      SettingsParse parse = parseSettings("[relay]\n" + key + " = " + word + "\n");
      ASSERT_FALSE(parse.error) << word;
      EXPECT_EQ(chooseRunOptions(environmentOf({}), parse.file.relay)[option].on,
                std::string(word) != "off");
    }
    EXPECT_TRUE(parseSettings("[relay]\n" + key + " = maybe\n").error);
    // The same key with a correct word is refused in a server section, because a run option
    // belongs to the whole run and may stand only in [relay].
    EXPECT_TRUE(parseSettings("[server a]\n" + key + " = on\n").error);
    // The bytes \xEF\xBC\x91 are the fullwidth digit one, which looks like 1 but is a different
    // character and must not switch anything on. The empty string is a value that is set, so its
    // source is still "env".
    for (const char* value : {"1", "yes", "on", "", "\xEF\xBC\x91", "true", "0"}) {
      Switch chosen =
          chooseRunOptions(environmentOf({{std::string(option.name), value}}), {})[option];
      EXPECT_EQ(chosen.on, std::string(value) == "1") << "\"" << value << "\"";
      EXPECT_EQ(sourceText(chosen.source), "env");
    }
  }
}

TEST(OptionTable, TheTlsWordsAreTheModesWords) {
  std::vector<std::string_view> modes;
  // The comparison goes word by word in sequence, so the option table has to list its words in
  // this order: off, roots, pin. A new TLS mode has to be added to this list as well as to the
  // table.
  for (TlsMode mode : {TlsMode::Off, TlsMode::Roots, TlsMode::Pin}) modes.push_back(wordOf(mode));
  EXPECT_TRUE(std::ranges::equal(options::Tls.words, modes));
}

}  // namespace
}  // namespace plomir
