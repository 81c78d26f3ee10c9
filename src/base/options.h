// The relay's options: each one's environment variable and settings-file key once, here.
// Integrator options are off by default and documented in docs/integrators.md, which the
// archive check greps for every name and key of this table. Tests and the benchmark script
// take the names from here too.
#pragma once

#include <array>
#include <string_view>

namespace plomir::options {

enum class Reader { Integrators, LinuxAndTests };

// Where an option's key may stand in the settings file: [relay] only (the run's options, needed
// before the command file names a server), [relay] and [server …] (one server's keys), or
// nowhere.
enum class Scope { Run, Server, EnvironmentOnly };

struct Option {
  std::string_view name;  // the environment variable
  std::string_view key;   // the settings key; empty for EnvironmentOnly
  Reader reader;
  Scope scope;
};

// clang-format off
inline constexpr Option EarlyAnswer{"PLOMIR_EARLY_ANSWER", "early-answer", Reader::Integrators, Scope::Run};
inline constexpr Option Trace{"PLOMIR_TRACE", "trace", Reader::Integrators, Scope::Run};
inline constexpr Option OutcomeStatus{"PLOMIR_OUTCOME_STATUS", "outcome-status", Reader::Integrators, Scope::Run};
inline constexpr Option Tls{"PLOMIR_TLS", "tls", Reader::Integrators, Scope::Server};
inline constexpr Option TlsPin{"PLOMIR_TLS_PIN", "tls-pin", Reader::Integrators, Scope::Server};
inline constexpr Option ConnectTimeout{"PLOMIR_CONNECT_TIMEOUT", "connect-timeout", Reader::Integrators, Scope::Server};
inline constexpr Option Settings{"PLOMIR_SETTINGS", "", Reader::Integrators, Scope::EnvironmentOnly};
// Where the fixed C: paths live on Linux. Read by the Linux platform layer's driveRoot(), the
// one place that spells those paths' root; Windows ignores it.
inline constexpr Option DriveRoot{"PLOMIR_DRIVE_ROOT", "", Reader::LinuxAndTests, Scope::EnvironmentOnly};
// clang-format on

inline constexpr std::array All{EarlyAnswer, Trace,          OutcomeStatus, Tls,
                                TlsPin,      ConnectTimeout, Settings,      DriveRoot};

// The settings file looked for in the folder of the relay's own executable.
inline constexpr std::string_view SettingsFileName = "plomir-relay.ini";

}  // namespace plomir::options
