#include "src/check/check.h"

#include <gtest/gtest.h>

#include <memory>

#include "src/relay/run.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_server.h"
#include "tests/support/scripted_tls.h"
#include "tests/support/temp_folder.h"

namespace plomir {
namespace {

using testing::writeBytes;

constexpr platform::LocalTime Start{2024, 12, 14, 9, 37, 5, 250, 6};

// One machine as both programs see it.
struct World {
  const char* name;
  const char* workingFolder;  // below the test's folder
  const char* userId;
  bool userIdUnrepresentable;
  const char* settingsText;
  std::optional<int> environmentTimeoutS;
};

Settings settingsOf(const World& world) {
  Settings settings;
  SettingsParse parse = parseSettings(world.settingsText);
  EXPECT_FALSE(parse.error) << world.name;
  settings.sections = parse.file;
  settings.environment.connectTimeoutS = world.environmentTimeoutS;
  settings.run =
      chooseRunOptions([](std::string_view) { return std::nullopt; }, settings.sections.relay);
  return settings;
}

// The relay and plomir-check make their plans each from their own world; for every set-up
// they must make the same ones.
TEST(CheckAndRelay, ReachTheSamePlan) {
  const World worlds[] = {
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
  for (const World& world : worlds) {
    SCOPED_TRACE(world.name);
    testing::TempFolder temp;
    PathStyle paths{'/', temp.at("c")};
    for (std::string command : {"c/Gavrusel/Server/Integracao/plomir.txt",
                                "c/Orbelanta/Utilitarios/Ponte/Integracao/plomir_17.txt"})
      writeBytes(temp.at(command), "1|127.0.0.1|3434|STATUS\r\n");
    Settings settings = settingsOf(world);
    platform::Argument userId{world.userId, world.userIdUnrepresentable};

    testing::FakeClock relayClock{{Start}};
    testing::FakeServer relayServer{relayClock};
    Trace trace{false, 1, relayClock};
    RelayRun run(RunWorld{
        .workingFolder = temp.at(world.workingFolder),
        .userId = userId,
        .clock = relayClock,
        .paths = paths,
        .network = relayServer,
        .trace = trace,
        .settings = settings,
    });
    run.perform();

    testing::FakeClock checkClock{{Start}};
    testing::FakeServer checkServer{checkClock};
    SystemWorld system{checkClock, paths, checkServer, {}, {}, settings};
    CheckReport report = checkRelay({
        .workingFolder = temp.at(world.workingFolder),
        .userId = userId,
        .system = system,
        .canWriteIn = [](const std::string&) { return true; },
    });

    EXPECT_EQ(report.plan, run.plan());
    ASSERT_EQ(report.server.has_value(), run.serverPlan().has_value());
    if (!report.server) continue;
    const ServerPlan& checked = *report.server;
    const ServerPlan& relayed = *run.serverPlan();
    EXPECT_EQ(checked.host, relayed.host);
    EXPECT_EQ(checked.port, relayed.port);
    EXPECT_EQ(checked.portNumber, relayed.portNumber);
    EXPECT_TRUE(std::ranges::equal(checked.families, relayed.families));
    EXPECT_EQ(checked.options, relayed.options);
    EXPECT_EQ(checked.timings, relayed.timings);
  }
}

// On a pin mismatch support needs both sides: the server's pin and the configured ones.
TEST(Check, APinMismatchShowsTheConfiguredPinsBesideTheServers) {
  const std::string configured = "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
  testing::TempFolder temp;
  testing::FakeClock clock{{Start}};
  testing::FakeServer server{clock};
  testing::ScriptedTls tls;
  tls.keyPin = KeyPin{7};
  Settings settings;
  settings.environment.tls = readTlsSettings(std::nullopt, configured);
  settings.environment.tlsSet = true;
  SystemWorld system{clock,  PathStyle{'/', temp.at("c")},
                     server, [&]() -> platform::TlsClient& { return tls; },
                     {},     settings};
  CheckWorld world{
      .workingFolder = temp.at("apps/relay"),
      .userId = platform::Argument{"", false},
      .server = "127.0.0.1:3434",
      .system = system,
      .canWriteIn = [](const std::string&) { return true; },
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
  platform::PolicyRead policy{{{"", {{"colour", "blue"}}},
                               {"connect-timeout", {{"0x7f.0.0.1:3434", "9"}}},
                               {"tls", {{"localhost:3434", "roots"}}}},
                              std::nullopt};
  Settings settings =
      readSettings([](std::string_view) { return std::nullopt; },
                   {.besideProgram = temp.at("none.ini")}, readClock, BusyWait{}, policy);
  ASSERT_FALSE(settings.error);
  SystemWorld system{clock,  PathStyle{'/', temp.at("c")},
                     server, [&]() -> platform::TlsClient& { return tls; },
                     {},     settings};
  CheckReport report = checkRelay({
      .workingFolder = temp.at("apps/relay"),
      .userId = platform::Argument{"", false},
      .server = "127.0.0.1:3434",
      .system = system,
      .canWriteIn = [](const std::string&) { return true; },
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

}  // namespace
}  // namespace plomir
