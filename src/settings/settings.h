// The relay's options as an administrator sets them: the settings file's grammar, and which
// value of each option applies, from the machine's policy, the environment, the file or the
// default (docs/integrators.md, "The settings file" and "Machine policy").
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/options.h"
#include "src/exchange/tls_policy.h"
#include "src/platform/busy_file.h"
#include "src/platform/clock.h"
#include "src/platform/policy.h"
#include "src/platform/system.h"
#include "src/settings/server_entry.h"

namespace plomir {

// Where an option's value came from.
struct ValueSource {
  enum class Kind { Default, Environment, File, Policy };
  Kind kind = Kind::Default;
  int line = 0;            // File only
  std::string entry = {};  // the server entry that decided, as written; empty when none did
  bool operator==(const ValueSource&) const = default;
};

// "default", "env", "file:<line>" or "policy", as the trace shows it.
std::string sourceText(ValueSource source);

struct SettingValue {
  std::string text;  // a word in lower case; a pin list as written
  int line = 0;
};

// One section's keys, by their lower-case names.
using SettingKeys = std::map<std::string, SettingValue, std::less<>>;

struct ServerSection {
  std::string text;  // the entry as written: "HOST", "HOST:PORT", "[IPV6]" or "[IPV6]:PORT"
  ServerName entry;
  SettingKeys keys;
  int line = 0;  // of its header; 0 in the policy
};

struct SettingsFile {
  SettingKeys relay;
  std::vector<ServerSection> servers;
};

// What is wrong with the settings: the file (or the environment variable, or the policy's
// registry key) and, for the file, the line; 0 stands for the whole file.
struct SettingsError {
  std::string place;
  int line = 0;
  std::string what;
  int code = 0;  // the system's, when it refused to read the policy
};

struct SettingsParse {
  SettingsFile file;
  std::optional<SettingsError> error;  // its place left empty
};

// The file's text by its grammar; every mistake is refused with its line.
SettingsParse parseSettings(std::string_view text);

// The environment as the relay reads it at its start.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

struct Switch {
  bool on = false;
  ValueSource source;
};

// The run's own options: the policy's Relay key decides, then a variable that is set ("1" alone
// switches on), then [relay].
struct RunOptions {
  std::array<Switch, options::RunSwitchCount> switches = {};  // in the option table's order
  const Switch& operator[](const options::Option& option) const {
    return switches[options::runSwitchIndex(option)];
  }
};

RunOptions chooseRunOptions(const Environment& environment, const SettingKeys& relay,
                            const SettingKeys& policy = {});

// What one command server gets.
struct ServerOptions {
  TlsSettings tls;
  ValueSource tlsSource;
  int connectTimeoutS = 0;  // 0: the system's own time
  ValueSource connectTimeoutSource;
  // The certificate offered when the server asks for one; none configured, none is offered.
  std::optional<platform::ClientCertificateChoice> clientCertificate = {};
  ValueSource clientCertificateSource = {};
  bool operator==(const ServerOptions&) const = default;
};

// The environment's values of a server's keys.
struct ServerEnvironment {
  TlsSettingsRead tls;  // PLOMIR_TLS and PLOMIR_TLS_PIN
  bool tlsSet = false;  // either of them is set
  std::optional<int> connectTimeoutS;
  std::optional<platform::Thumbprint> clientCertificate = {};
  std::optional<platform::CertificateStore> clientCertificateStore = {};
};

// The policy decides first, its most specific entry first: HOST:PORT, HOST, then Relay's own
// value. Then the file's most specific place: [server HOST:PORT], [server HOST], the
// environment, [relay], the default. Which server an entry names: entryNames, with `port` the
// number the system's service lookup gave the command's port text (none when it gave none).
ServerOptions chooseServerOptions(const ServerEnvironment& environment, const SettingsFile& file,
                                  std::string_view host, std::optional<int> port,
                                  const SettingsFile& policy = {});

// Whether `section` names that server, by entryNames.
bool sectionNamesServer(const ServerSection& section, std::string_view host,
                        std::optional<int> port);

// Where the settings file may be.
struct SettingsPlace {
  // The file named by PLOMIR_SETTINGS, as a path; empty when the system's code page cannot
  // hold its name.
  std::optional<std::string> named = {};
  std::string besideProgram = {};        // the file in the relay's own folder; empty when unknown
  bool besideProgramUnnameable = false;  // it is there, but its path cannot be held
};

// Where this process finds its settings: PLOMIR_SETTINGS, else the file beside `relayPath`
// when given (plomir-check asks for another relay's: its exe or its folder), else beside this
// program.
SettingsPlace settingsPlace(platform::System& system,
                            const std::optional<std::string>& relayPath = {});

// Everything the options decide, read once at the start.
struct Settings {
  std::string file;  // the settings file that was read; empty when there was none
  RunOptions run;
  ServerEnvironment environment;
  SettingsFile sections;
  SettingsFile policy;  // the machine's policy, in the file's terms: Relay and its entries
  std::vector<std::string> policyIgnored;  // the policy's keys and values this relay never reads
  bool besideRelayOnly = false;            // the policy says settings = beside-relay
  bool namedIgnored = false;  // PLOMIR_SETTINGS was set, and the policy says beside-relay
  std::optional<SettingsError> error;
};

// The policy value that makes the relay read only the file beside it.
inline constexpr std::string_view SettingsPolicyKey = "settings";
inline constexpr std::string_view SettingsBesideRelay = "beside-relay";

// Whether the run writes a trace. A settings failure is traced unless the environment switched
// the trace off, since the file that would have said so cannot be read.
bool traceWanted(const Settings& settings);

// Reads the machine's policy, the environment and the settings file, waiting for a file another
// program holds for a moment. A policy that cannot be read, or whose value for an option this
// relay reads is one the file's grammar refuses (or not a string), an entry that names no server
// or the same server as another, a named file that is missing, a file that cannot be read, and
// every mistake in it or in PLOMIR_CONNECT_TIMEOUT end up in `error`. A policy name this relay
// does not read is listed in `policyIgnored` and changes nothing: a template newer than the
// relay must not stop its runs.
Settings readSettings(platform::System& system, const SettingsPlace& place, platform::Clock& clock,
                      platform::BusyWait wait = {});

}  // namespace plomir
