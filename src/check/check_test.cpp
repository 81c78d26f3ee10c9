/*
 * Holds plomir-check to what a real RelayRun does and to report phrases written out here, on fake
 * clocks, servers and systems, with temporary folders on the real disk. The table-driven tests put
 * one world or one spoiled setting through both programs and compare the outcomes, so no expected
 * plan has to be written down. The later tests prepare a single machine, call checkRelay and
 * search what reportText makes of its findings. The fakes refer to one another, so a clock is
 * built before its server, and a server before its system, in fixtures and test bodies alike.
 */
#include "src/check/check.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

#include "src/relay/run.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_server.h"
#include "tests/support/fake_system.h"
#include "tests/support/scripted_tls.h"
#include "tests/support/temp_folder.h"

namespace plomir {
namespace {

using testing::writeBytes;

// The day on which every run and check starts; a test below relies on it for the log file's name,
// where 14 December 2024 becomes Plomir_141224.log.
constexpr platform::LocalTime Start{2024, 12, 14, 9, 37, 5, 250, 6};

// One machine as both programs see it.
struct World {
  // Printed with a failed expectation, to tell which row of the table it came from.
  const char* name;
  // The path also selects the layout: the rows below use a folder under Orbelanta for the per-user
  // layout and apps/relay for the shared one.
  const char* workingFolder;  // below the test's folder
  const char* userId;
  // Handed on as the second half of platform::Argument: the id's text has lost a character, as in
  // "Micha?", and must not be taken for what was typed.
  bool userIdUnrepresentable;
  // The settings file's content itself, not a path; empty stands for a machine that sets nothing
  // there.
  const char* settingsText;
  // Empty leaves the environment without a connect timeout, which is different from a timeout of
  // 0.
  std::optional<int> environmentTimeoutS;
};

// Builds the settings in memory, without going through readSettings, so nothing of the machine
// running the tests gets in. A row whose text does not parse fails its test through the
// expectation but still yields settings, so the loop goes on to the other rows.
Settings settingsOf(const World& world) {
  Settings settings;
  SettingsParse parse = parseSettings(world.settingsText);
  EXPECT_FALSE(parse.error) << world.name;
  settings.sections = parse.file;
  settings.environment.connectTimeoutS = world.environmentTimeoutS;
  // The lookup answers nothing for whatever name it is asked, which leaves the [relay] section as
  // the only given source of run options, such as early-answer = on in the table.
  settings.run =
      chooseRunOptions([](std::string_view) { return std::nullopt; }, settings.sections.relay);
  return settings;
}

const World Worlds[] = {
    {"shared layout", "apps/relay", "", false, "", {}},
    {"per-user layout", "Orbelanta/relay", "17", false, "", {}},
    {"per-user, id missing", "Orbelanta/relay", "", false, "", {}},
    {"per-user, id with a separator", "Orbelanta/relay", "a/b", false, "", {}},
    {"per-user, id the code page cannot hold", "Orbelanta/relay", "Micha?", true, "", {}},
    {"a working folder at the drive's root", "c/Orbelanta", "17", false, "", {}},
    {"the base folder is the drive", "c/relay", "17", false, "", {}},
    {"settings from the file, the environment and the default",
     "apps/relay",
     "",
     false,
     "[relay]\nearly-answer = on\n[server 127.0.0.1:3434]\nconnect-timeout = 7\n",
     {}},
    {"the environment's bound under a section for another port", "apps/relay", "", false,
     "[server 127.0.0.1:9]\nconnect-timeout = 7\n", 9},
};

// Both layouts' command files, naming one server.
void writeCommandFiles(const testing::TempFolder& temp) {
  // The per-user file has the id 17 in its name, so a per-user row with another id or none has no
  // command file of its own here. Both files are written for every row; the row's folder and id
  // decide which one counts.
  for (std::string command : {"c/Gavrusel/Server/Integracao/plomir.txt",
                              "c/Orbelanta/Utilitarios/Ponte/Integracao/plomir_17.txt"})
    writeBytes(temp.at(command), "1|127.0.0.1|3434|STATUS\r\n");
}

// One world's folders with both command files, and plomir-check run there against a server of
// its own.
struct CheckedWorld {
  // The files can be written in the body because temp, though declared further down, is already
  // built by then. In the initialiser the inner name is the parameter and the outer one the
  // member.
  explicit CheckedWorld(const World& world) : world(world) { writeCommandFiles(temp); }
  // Leaves server unset, so the check has to find its server in the command file as the relay
  // does. The settings are built anew at each call, so no call sees what another did to them.
  CheckReport check() {
    return checkRelay({.system = system,
                       .clock = clock,
                       .settings = settingsOf(world),
                       .workingFolder = temp.at(world.workingFolder),
                       .userId = {world.userId, world.userIdUnrepresentable}});
  }

  // Only a reference: the row has to outlive this object, as the rows of the static table do.
  const World& world;
  // The order of these members matters, since they are built from top to bottom: paths needs temp,
  // server needs clock, and system needs both server and paths.
  testing::TempFolder temp;
  // The folder "c" below the temporary folder plays the drive, so "c/Orbelanta" in the table is a
  // folder at the drive's root.
  PathStyle paths{'/', temp.at("c")};
  testing::FakeClock clock{{Start}};
  testing::FakeServer server{clock};
  testing::FakeSystem system{server, paths};
};

// The relay and plomir-check make their plans each from their own world; for every set-up
// they must make the same ones.
TEST(CheckAndRelay, ReachTheSamePlan) {
  for (const World& world : Worlds) {
    SCOPED_TRACE(world.name);
    CheckedWorld bench(world);
    const testing::TempFolder& temp = bench.temp;
    Settings settings = settingsOf(world);
    platform::Argument userId{world.userId, world.userIdUnrepresentable};

    // The relay gets a clock, server and system of its own, so time it spends or bytes it
    // exchanges cannot change what the check meets. The two sides share just the folders on disk
    // and the path style.
    testing::FakeClock relayClock{{Start}};
    testing::FakeServer relayServer{relayClock};
    testing::FakeSystem relaySystem{relayServer, bench.paths};
    Trace trace{false, 1, relayClock};
    RelayRun run(RunWorld{
        .system = relaySystem,
        .workingFolder = temp.at(world.workingFolder),
        .userId = userId,
        .clock = relayClock,
        .trace = trace,
        .settings = settings,
    });
    // Nothing catches a RunFailure here, unlike in the refusal test below, so a row on which the
    // run throws fails the test. The run comes first because its plans are read from the object
    // afterwards.
    run.perform();

    CheckReport report = bench.check();

    EXPECT_EQ(report.plan, run.plan());
    // Both sides must have a server plan or both must have none. This one is an assertion because
    // the lines below dereference the two optionals; a mismatch ends the whole test, later rows
    // included.
    ASSERT_EQ(report.server.has_value(), run.serverPlan().has_value());
    // With no server planned on either side, the equal run plans are all there is to compare.
    if (!report.server) continue;
    const ServerPlan& checked = *report.server;
    const ServerPlan& relayed = *run.serverPlan();
    EXPECT_EQ(checked.host, relayed.host);
    EXPECT_EQ(checked.port, relayed.port);
    EXPECT_EQ(checked.portNumber, relayed.portNumber);
    // Compares the address families element by element, so the order in which they would be tried
    // counts too.
    EXPECT_TRUE(std::ranges::equal(checked.families, relayed.families));
    EXPECT_EQ(checked.options, relayed.options);
    EXPECT_EQ(checked.timings, relayed.timings);
  }
}

// Takes a snapshot that two calls can compare: a folder is entered as its path and "/", a file as
// its path, a space and its whole content. A file added, removed or rewritten therefore changes
// the set, while a changed timestamp does not. Being a set, it does not depend on the order in
// which the iterator visits the folders.
std::set<std::string> filesBelow(const std::filesystem::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    files.insert(entry.path().string() +
                 (entry.is_directory() ? "/" : " " + testing::readBytes(entry.path().string())));
  return files;
}

// The check walks the run's steps with actions that change nothing: in every world it leaves
// each file as it was, sends no command, and asks the system only to probe the folders.
TEST(Check, ChangesNothingInAnyWorld) {
  for (const World& world : Worlds) {
    SCOPED_TRACE(world.name);
    CheckedWorld checked(world);
    // An answer left by an earlier run gives the check something to lose: clearing or overwriting
    // it would show in the snapshot.
    writeBytes(checked.temp.at("c/Gavrusel/Server/Integracao/retorno_plomir.txt"),
               "an earlier answer");
    // Must follow the last file written by the test itself, or that file would count as a change
    // made by the check.
    std::set<std::string> before = filesBelow(checked.temp.path());
    // A whole greeting, ended by 0x03, lets the check get as far as the point where a relay could
    // send its command. Without it, the empty received text below would prove little.
    checked.server.toSend = {"Conectado\x03"};
    checked.check();
    EXPECT_EQ(filesBelow(checked.temp.path()), before);
    EXPECT_EQ(checked.server.received, "");
    // Shows that the check did look at the folders, so the unchanged files are not merely the
    // result of a check that stopped early.
    EXPECT_TRUE(checked.system.wasAsked("can write in"));
  }
}

// Every refusal the relay makes before it connects holds the check back from the server too:
// both end on the same failure word, and neither connects.
TEST(CheckAndRelay, RefuseTheSameRunsBeforeAnyConnection) {
  struct Case {
    const char* name;
    // Applied to fresh settings, so each case carries exactly one reason for refusal.
    std::function<void(Settings&)> spoil;
    FailureKind kind;
    // What the report calls the failing step; it is built into the expected start of the line, for
    // example "FAIL  tls option: ".
    const char* subject;
  };
  const Case cases[] = {
      {"a settings file mistake",
       [](Settings& settings) {
         settings.error = SettingsError{"plomir-relay.ini", 2, "x"};
       },
       FailureKind::Settings, "settings"},
      {"a policy it cannot read",
       [](Settings& settings) {
         settings.error = SettingsError{"HKLM\\SOFTWARE\\Policies\\Plomir\\Relay", 0,
                                        "cannot be read: Access is denied.", 5};
       },
       FailureKind::Settings, "settings"},
      {"a malformed TLS switch",
       [](Settings& settings) {
         settings.environment.tls = readTlsSettings("bogus", std::nullopt);
         settings.environment.tlsSet = true;
       },
       FailureKind::TlsConfig, "tls option"},
      {"a malformed pin list",
       [](Settings& settings) {
         // A SHA-256 digest takes 44 characters in base64, so a single "x" cannot be a pin.
         settings.environment.tls = readTlsSettings(std::nullopt, "sha256//x");
         settings.environment.tlsSet = true;
       },
       FailureKind::TlsConfig, "tls option"},
      {"a client certificate not in the store",
       [](Settings& settings) {
         // A well-formed pin turns TLS on, leaving the certificate as the only thing wrong. With
         // TLS off, a configured client certificate ends with tls-config instead, as the last test
         // shows.
         settings.environment.tls = readTlsSettings(std::nullopt, pinText(KeyPin{7}));
         settings.environment.tlsSet = true;
         settings.environment.clientCertificate = readThumbprint(std::string(40, 'a'));
       },
       FailureKind::ClientCertificate, "client certificate"},
  };
  testing::ScriptedTls tls;  // its store holds no certificate
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder temp;
    PathStyle paths{'/', temp.at("c")};
    writeBytes(temp.at("c/Gavrusel/Server/Integracao/plomir.txt"), "1|127.0.0.1|3434|STATUS\r\n");
    Settings settings;
    c.spoil(settings);
    platform::Argument userId{"", false};
    std::string fail = std::string("FAIL  ").append(c.subject).append(": ");
    // The word in brackets as the report prints it after the exit status, for example
    // "(tls-config)".
    std::string word = std::string("(").append(wordOf(c.kind)).append(")");

    testing::FakeClock relayClock{{Start}};
    testing::FakeServer relayServer{relayClock};
    testing::FakeSystem relaySystem{relayServer, paths};
    relaySystem.tlsClient = [&]() -> platform::TlsClient& { return tls; };
    Trace trace{false, 1, relayClock};
    RelayRun run(RunWorld{.system = relaySystem,
                          .workingFolder = temp.at("apps/relay"),
                          .userId = userId,
                          .clock = relayClock,
                          .trace = trace,
                          .settings = settings});
    // Stays empty when the run ends without a failure, and an empty optional equals no kind, so a
    // run that wrongly succeeds fails the comparison below.
    std::optional<FailureKind> ended;
    try {
      run.perform();
    } catch (const RunFailure& failure) {
      ended = failure.kind();
    }
    EXPECT_EQ(ended, c.kind);
    EXPECT_EQ(relayServer.connectedTo, "");

    testing::FakeClock checkClock{{Start}};
    testing::FakeServer checkServer{checkClock};
    testing::FakeSystem checkSystem{checkServer, paths};
    // Copies the function, which still refers to the one tls object above, so both programs look
    // into the same empty certificate store.
    checkSystem.tlsClient = relaySystem.tlsClient;
    // The refusal has to hold whether the server comes from the command file or from --server.
    // Both rounds use one fake server, whose connectedTo must still be empty after the second.
    for (std::optional<std::string> server :
         {std::optional<std::string>(), std::optional<std::string>("127.0.0.1:3434")}) {
      CheckReport report = checkRelay({.system = checkSystem,
                                       .clock = checkClock,
                                       .settings = settings,
                                       .workingFolder = temp.at("apps/relay"),
                                       .userId = userId,
                                       .server = server});
      std::string text = reportText(report.findings);
      EXPECT_NE(text.find(fail), std::string::npos) << text;
      EXPECT_NE(text.find(word), std::string::npos) << text;
      // The first and last occurrence being the same place means there is just one; that there is
      // one at all was established two expectations earlier.
      EXPECT_EQ(text.find(fail), text.rfind(fail)) << "one FAIL for the refusal\n" << text;
      EXPECT_NE(text.find("note  server: not checked"), std::string::npos) << text;
      EXPECT_EQ(checkServer.connectedTo, "") << text;
    }
  }
}

// One check of a plain machine: the shared layout, no settings, a fake server answering on a
// fake clock. `adjust` changes the world before the check runs.
struct CheckBench {
  // Copies settings and userId into the world, so a test sets those on the bench before calling.
  // `adjust` comes last and overrides what the bench chose, including the default server, which
  // spares these tests a command file. The findings stay on the bench for tests that look at them
  // one by one.
  std::string run(const std::function<void(CheckWorld&)>& adjust = {}) {
    // Set here and not at construction, so that a test can change the separator after building the
    // bench.
    system.paths = PathStyle{separator, temp.at("c")};
    CheckWorld world{.system = system,
                     .clock = clock,
                     .settings = settings,
                     .workingFolder = temp.at("apps/relay"),
                     .userId = userId,
                     .server = "127.0.0.1:3434"};
    // Calling an empty std::function throws, so a run without an adjustment must skip it.
    if (adjust) adjust(world);
    findings = checkRelay(world).findings;
    return reportText(findings);
  }

  testing::TempFolder temp;
  testing::FakeClock clock{{Start}};
  testing::FakeServer server{clock};
  testing::FakeSystem system{server, {}};
  Settings settings;
  platform::Argument userId{"", false};
  char separator = '/';
  std::vector<Finding> findings;
};

// A user id is outside text: no byte of it reaches the report raw, so no line can be forged.
TEST(Check, PrintsNoRawControlByte) {
  CheckBench bench;
  // The id tries to end its line, add one that looks like a passed check, and then send a terminal
  // escape sequence.
  bench.userId = {"7\r\nok    forged\x1b[2K", false};
  // The folder must be one of the per-user layout, where the id is part of the plan.
  std::string text =
      bench.run([&](CheckWorld& world) { world.workingFolder = bench.temp.at("Orbelanta/relay"); });
  // Looks at the findings and not at the whole report, whose own line ends are control bytes. The
  // cast matters where char is signed: a byte from 0x80 up would be negative, count as below 0x20
  // and fail wrongly.
  for (const Finding& finding : bench.findings)
    for (char c : finding.text)
      EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << finding.text;
  EXPECT_NE(text.find("7\\x0D\\x0Aok    forged\\x1B[2K"), std::string::npos);
}

// --server reads an IPv6 address in brackets; the port shown is the one the system connects to;
// and a server that dribbles its greeting keeps the check no longer than its bound.
TEST(Check, ReadsItsServerArgumentAsTheRelayWouldConnect) {
  struct Case {
    const char* server;
    const char* connectedTo;  // empty: no connection
    const char* shown;
  };
  // "009418" is connected to as typed, while the report adds the number 9418 it amounts to.
  // "[::1]" lacks a port, and "::1:3434" is refused because without brackets its last colon could
  // belong to the address.
  for (const Case& c : {
           Case{"[::1]:3434", "::1:3434", "ok    server: \"::1\" port \"3434\", tls off"},
           Case{"127.0.0.1:009418", "127.0.0.1:009418",
                "port \"009418\" (the system reads it as port 9418)"},
           Case{"[::1]", "", "FAIL  server: \"[::1]\" is not HOST:PORT"},
           Case{"::1:3434", "", "FAIL  server: \"::1:3434\" is not HOST:PORT"},
       }) {
    CheckBench bench;
    std::string text = bench.run([&](CheckWorld& world) { world.server = c.server; });
    EXPECT_EQ(bench.server.connectedTo, c.connectedTo) << c.server;
    EXPECT_NE(text.find(c.shown), std::string::npos) << c.server << "\n" << text;
  }
}

TEST(Check, BoundsItsWholeWaitForAGreeting) {
  CheckBench bench;
  bench.server.toSend = {"C"};
  int sent = 0;
  // Each receive takes one second of fake time and queues one more byte, never the closing 0x03.
  // No single wait is long enough to time out, so only the bound on the whole greeting can end the
  // check.
  bench.server.onReceive = [&] {
    bench.clock.nowMs += 1000;  // a byte a second, each within the relay's 5 s wait
    // The limit lets the test end even if the bound is lost: after 1000 receives the server falls
    // silent, and the elapsed time fails the expectation below instead of the loop running for
    // ever.
    if (++sent < 1000) bench.server.toSend.push_back("o");
  };
  std::int64_t start = bench.clock.monotonicMs();
  std::string text = bench.run();
  // A receive begun just before the bound may still take its full second, hence up to 16000 ms for
  // a bound of 15000.
  EXPECT_LE(bench.clock.monotonicMs() - start, CheckGreetingTotalMs + 1000);
  EXPECT_NE(text.find("FAIL  greeting: did not end with 0x03 (timed-out)"), std::string::npos)
      << text;
}

// A working folder whose log file's path the system would refuse: the relay ends with log-open,
// so the check may not say the log folder can be made and written.
TEST(Check, FailsALogFilePathTooLongForTheSystem) {
  CheckBench bench;
  std::string folder = bench.temp.at("apps");
  // Grows the path by 201 characters a round until the system's own rule refuses it, so the test
  // does not depend on one system's limit. Each folder name stays at 200 characters, below the
  // usual 255 for one name, so it is the total length that fails. The log path tried here lies
  // beside the relay folder, as the run below sees it.
  while (platform::pathFits(folder + "/Log/Plomir/Plomir_141224.log"))
    folder += "/" + std::string(200, 'a');
  std::string text = bench.run([&](CheckWorld& world) { world.workingFolder = folder + "/relay"; });
  EXPECT_NE(text.find("longer than the system takes; the relay ends with 217 (log-open)"),
            std::string::npos)
      << text;
}

// With the event-log option, support sees whether the source is registered with this relay's
// texts; Linux says it writes nothing.
TEST(Check, ShowsTheEventSourcesRegistration) {
  struct Case {
    // The flag says whether the system keeps an event log; the path is the registered source's
    // file, empty when the source is not registered.
    platform::EventSourceFile source;
    const char* shown;
  };
  for (const Case& c : std::vector<Case>{
           {{true, "C:\\Program Files\\Plomir\\plomir-relay.exe"},
            "ok    event-log: the source \"Plomir Relay\" takes its texts from"},
           {{true, "C:\\Old\\plomir-relay.exe"}, "not from this relay's folder"},
           {{true, std::nullopt}, "is not registered: entries show without their text"},
           {{false, std::nullopt}, "note  event-log: this system keeps no event log"},
       }) {
    CheckBench bench;
    bench.settings.run.switches[options::runSwitchIndex(options::EventLog)].on = true;
    bench.system.eventSourceFile = c.source;
    // The folder is spelt in capitals, unlike the registered path in the first case, so that case
    // passes only if the two are compared without regard to case, as Windows paths are.
    std::string text =
        bench.run([&](CheckWorld& world) { world.relayFolder = "C:\\PROGRAM FILES\\Plomir\\"; });
    EXPECT_NE(text.find(c.shown), std::string::npos) << text;
  }
}

// An install folder users may change (C:\Plomir inherits such a list) is noted with the command
// that locks it; Program Files' own list gives no note.
TEST(Check, NotesARelayFolderUsersMayChange) {
  struct Case {
    const char* folderList;
    bool noted;
  };
  // "O:BAD:" reads as the owner BA followed by "D:", where the access list starts. SY and BA have
  // full access in both lists; the difference lies in the owner and in the last entry, whose
  // rights for AU in the first list include those for BU in the second and more.
  for (const Case& c : {Case{"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;AU)", true},
                        Case{"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
                             "D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)",
                             false}}) {
    CheckBench bench;
    bench.separator = '\\';
    // Answers for the folder without its closing separator, although relayFolder has one, so the
    // check must drop it before asking. Other paths have no list to give, which keeps the note
    // about this folder alone.
    bench.system.accessList = [&](const std::string& path) -> std::optional<std::string> {
      if (path == "C:\\Plomir") return c.folderList;
      return std::nullopt;
    };
    bench.system.account = "S-1-5-21-1-2-3-1001";
    std::string text = bench.run([&](CheckWorld& world) { world.relayFolder = "C:\\Plomir\\"; });
    // Compares presence with `noted`, so the same expectation demands the note in the first case
    // and its absence in the second.
    EXPECT_EQ(text.find("note  install: \"C:\\Plomir\": users other than administrators may "
                        "change it") != std::string::npos,
              c.noted)
        << text;
    if (c.noted) {
      EXPECT_NE(text.find("icacls \"C:\\Plomir\""), std::string::npos) << text;
    }
  }
}

// On a pin mismatch support needs both sides: the server's pin and the configured ones.
TEST(Check, APinMismatchShowsTheConfiguredPinsBesideTheServers) {
  // Well formed, so the settings are accepted and the check gets as far as the handshake; it
  // differs from the key the scripted server shows, which makes the mismatch.
  const std::string configured = "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
  testing::TempFolder temp;
  testing::FakeClock clock{{Start}};
  testing::FakeServer server{clock};
  testing::ScriptedTls tls;
  tls.keyPin = KeyPin{7};
  Settings settings;
  settings.environment.tls = readTlsSettings(std::nullopt, configured);
  settings.environment.tlsSet = true;
  testing::FakeSystem system{server, PathStyle{'/', temp.at("c")}};
  system.tlsClient = [&]() -> platform::TlsClient& { return tls; };
  CheckWorld world{
      .system = system,
      .clock = clock,
      .settings = settings,
      .workingFolder = temp.at("apps/relay"),
      .userId = platform::Argument{"", false},
      .server = "127.0.0.1:3434",
  };
  CheckReport report = checkRelay(world);
  std::string text = reportText(report.findings);
  EXPECT_NE(text.find("FAIL  tls: pin-mismatch"), std::string::npos) << text;
  EXPECT_NE(text.find("note  pin: " + pinText(tls.keyPin)), std::string::npos) << text;
  EXPECT_NE(text.find("note  pins configured: " + configured), std::string::npos) << text;
}

// Support sees which entry decided, what of the policy this relay does not read, and an entry
// for the server's port under another host text when the server then runs in clear text.
TEST(Check, ShowsTheEntryThatDecidedAndTheOnesThatMissed) {
  testing::TempFolder temp;
  testing::FakeClock clock{{Start}};
  testing::FakeServer server{clock};
  testing::ScriptedTls tls;
  testing::FakeClock readClock;
  testing::FakeSystem system{server, PathStyle{'/', temp.at("c")}};
  system.tlsClient = [&]() -> platform::TlsClient& { return tls; };
  system.policy = {{{"", {{"colour", "blue"}}},
                    {"connect-timeout", {{"0x7f.0.0.1:3434", "9"}}},
                    {"tls", {{"localhost:3434", "roots"}}}},
                   std::nullopt};
  // Goes through the real reading, unlike the tests that fill in Settings by hand, because the
  // messages name the policy entry each value came from. No none.ini is created, so the policy is
  // not mixed with a file's settings.
  Settings settings = readSettings(system, {.besideProgram = temp.at("none.ini")}, readClock);
  // A reading error would replace the lines expected below with a refusal, so the test stops here
  // and shows the real cause.
  ASSERT_FALSE(settings.error);
  CheckReport report = checkRelay({
      .system = system,
      .clock = clock,
      .settings = settings,
      .workingFolder = temp.at("apps/relay"),
      .userId = platform::Argument{"", false},
      .server = "127.0.0.1:3434",
  });
  std::string text = reportText(report.findings);
  for (const char* line : {
           "note  policy: \"HKLM\\SOFTWARE\\Policies\\Plomir\\Relay value colour\" is not read",
           "ok    server: \"127.0.0.1\" port \"3434\", tls off (default), connect-timeout 9 s "
           "(policy, entry \"0x7f.0.0.1:3434\")",
           "note  settings: the policy's entry \"localhost:3434\" is for port 3434 of another host "
           "than \"127.0.0.1\"",
           "; this server runs without TLS",
       })
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// Support sees the certificate the relay would offer and its expiry, a warning before it runs
// out, and a FAIL where the relay would stop; the check then connects nowhere.
TEST(Check, ShowsTheClientCertificateTheRelayWouldOffer) {
  struct Case {
    platform::CertificateProblem problem;
    // 200 days bring no warning and 12 do; the missing certificate's 0 is never handed over.
    int daysLeft;
    bool tlsOn;
    const char* shown;
    bool connects;
  };
  // The last case has a usable certificate and fails only because TLS is off, which ends with
  // tls-config and not client-certificate.
  for (const Case& c : std::vector<Case>{
           {platform::CertificateProblem::None, 200, true,
            "ok    client certificate: AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA in the user store "
            "(env), \"CurrentUser\\My\", subject \"CN=shop 17\", issuer \"CN=Company CA\", "
            "not after 2027-06-30 00:00:00 UTC: this account may use its key",
            true},
           {platform::CertificateProblem::None, 12, true,
            "note  client certificate: expires in 12 days", true},
           {platform::CertificateProblem::Missing, 0, true,
            "FAIL  client certificate: CurrentUser\\My: The client certificate "
            "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA (user store): not in the store; every run "
            "ends with 217 (client-certificate)",
            false},
           {platform::CertificateProblem::NoKey, 200, true,
            ": no private key this account may use; every run ends with 217", false},
           {platform::CertificateProblem::None, 200, false,
            "FAIL  client certificate: client-certificate is set (env) for 127.0.0.1 port 3434, "
            "whose TLS is off; every run ends with 217 (tls-config)",
            false},
       }) {
    CheckBench bench;
    testing::ScriptedTls tls;
    // A missing certificate has just its problem and the store searched; subject, issuer and
    // expiry are filled in for one that was found, even when its key cannot be used.
    tls.certificate = {c.problem, "CurrentUser\\My"};
    if (c.problem != platform::CertificateProblem::Missing)
      tls.certificate = {c.problem,       "CurrentUser\\My",         "CN=shop 17",
                         "CN=Company CA", "2027-06-30 00:00:00 UTC", c.daysLeft};
    bench.system.tlsClient = [&]() -> platform::TlsClient& { return tls; };
    bench.server.toSend = {"Conectado\x03"};
    // Given in small letters, while the report shows the thumbprint in capitals.
    bench.settings.environment.clientCertificate = readThumbprint(std::string(40, 'a'));
    if (c.tlsOn) {
      // Pins the very key the scripted server shows, so the handshake cannot add a mismatch of its
      // own.
      bench.settings.environment.tls = readTlsSettings(std::nullopt, pinText(tls.keyPin));
      bench.settings.environment.tlsSet = true;
    }
    std::string text = bench.run();
    EXPECT_NE(text.find(c.shown), std::string::npos) << c.shown << "\n" << text;
    // Checked in both directions: a note about the expiry must not keep the check from connecting,
    // and a FAIL must.
    EXPECT_EQ(!bench.server.connectedTo.empty(), c.connects) << text;
  }
}

}  // namespace
}  // namespace plomir
