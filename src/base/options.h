// The relay's options, once, here: each one's environment variable, settings-file key, where it
// may stand and what values it takes. The settings grammar, the environment reading, the
// check's listing, the test fixture, the benchmark script and the archive check all take what
// they need from this table. Integrator options are off by default and documented in
// docs/integrators.md, whose option table a test compares with this one.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace plomir::options {

enum class Reader { Integrators, LinuxAndTests };

// Where an option's key may stand in the settings file: [relay] only (the run's options, needed
// before the command file names a server), [relay] and [server …] (one server's keys), or
// nowhere.
enum class Scope { Run, Server, EnvironmentOnly };

// The values an option takes. A switch is "on" or "off" in the file and on with exactly "1" in
// the environment; a word is one of `words`; seconds are whole, from `minimum` to `maximum`; a
// pin list is "sha256//<base64>" entries separated by ";"; a thumbprint is 40 hex digits, spaces
// allowed; a path is the system's own.
enum class Kind { Switch, Word, Seconds, Pins, Thumbprint, Path };

struct Option {
  std::string_view name;  // the environment variable
  std::string_view key;   // the settings key; empty for EnvironmentOnly
  Reader reader;
  Scope scope;
  Kind kind;
  std::array<std::string_view, 3> words = {};  // Word only
  int minimum = 0;                             // Seconds only
  int maximum = 0;
};

// clang-format off
inline constexpr Option EarlyAnswer{"PLOMIR_EARLY_ANSWER", "early-answer", Reader::Integrators, Scope::Run, Kind::Switch};
inline constexpr Option Trace{"PLOMIR_TRACE", "trace", Reader::Integrators, Scope::Run, Kind::Switch};
inline constexpr Option OutcomeStatus{"PLOMIR_OUTCOME_STATUS", "outcome-status", Reader::Integrators, Scope::Run, Kind::Switch};
// The per-user layout's command and response files are the user's alone.
inline constexpr Option PrivateFiles{"PLOMIR_PRIVATE_FILES", "private-files", Reader::Integrators, Scope::Run, Kind::Switch};
// Runs that need attention leave an entry in the Windows Application event log.
inline constexpr Option EventLog{"PLOMIR_EVENT_LOG", "event-log", Reader::Integrators, Scope::Run, Kind::Switch};
// In the environment PLOMIR_TLS is "1" (roots) or unset; its words are the file's.
inline constexpr Option Tls{"PLOMIR_TLS", "tls", Reader::Integrators, Scope::Server, Kind::Word, {"off", "roots", "pin"}};
inline constexpr Option TlsPin{"PLOMIR_TLS_PIN", "tls-pin", Reader::Integrators, Scope::Server, Kind::Pins};
inline constexpr Option ConnectTimeout{"PLOMIR_CONNECT_TIMEOUT", "connect-timeout", Reader::Integrators, Scope::Server, Kind::Seconds, {}, 1, 120};
// The certificate a server's TLS is offered, by thumbprint, and the store it is kept in.
inline constexpr Option ClientCertificate{"PLOMIR_CLIENT_CERTIFICATE", "client-certificate", Reader::Integrators, Scope::Server, Kind::Thumbprint};
inline constexpr Option ClientCertificateStore{"PLOMIR_CLIENT_CERTIFICATE_STORE", "client-certificate-store", Reader::Integrators, Scope::Server, Kind::Word, {"user", "machine"}};
inline constexpr Option Settings{"PLOMIR_SETTINGS", "", Reader::Integrators, Scope::EnvironmentOnly, Kind::Path};
// Where the fixed C: paths live on Linux. Read by the Linux platform layer's driveRoot(), the
// one place that spells those paths' root; Windows ignores it.
inline constexpr Option DriveRoot{"PLOMIR_DRIVE_ROOT", "", Reader::LinuxAndTests, Scope::EnvironmentOnly, Kind::Path};
// clang-format on

inline constexpr std::array All{
    EarlyAnswer, Trace,          OutcomeStatus,     PrivateFiles,           EventLog, Tls,
    TlsPin,      ConnectTimeout, ClientCertificate, ClientCertificateStore, Settings, DriveRoot};

// The run's switches, in the table's order: RunOptions holds one value for each.
inline constexpr std::size_t RunSwitchCount = [] {
  std::size_t count = 0;
  for (const Option& option : All) count += option.scope == Scope::Run;
  return count;
}();

// An option's place among the run's switches.
constexpr std::size_t runSwitchIndex(const Option& option) {
  std::size_t index = 0;
  for (const Option& each : All) {
    if (each.name == option.name) break;
    index += each.scope == Scope::Run;
  }
  return index;
}

// The settings file looked for in the folder of the relay's own executable.
inline constexpr std::string_view SettingsFileName = "plomir-relay.ini";

}  // namespace plomir::options
