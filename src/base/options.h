// The environment variables the relay reads: each name once, here. Integrator options are off
// by default, documented in docs/integrators.md and named in the shipped INTEGRATORS.txt (the
// archive check greps this file for them). Tests and the benchmark script take the names from
// here too.
#pragma once

#include <array>
#include <string_view>

namespace plomir::options {

enum class Reader { Integrators, LinuxAndTests };

struct Option {
  std::string_view name;
  Reader reader;
};

// clang-format off
inline constexpr Option EarlyAnswer{"PLOMIR_EARLY_ANSWER", Reader::Integrators};
inline constexpr Option Trace{"PLOMIR_TRACE", Reader::Integrators};
inline constexpr Option OutcomeStatus{"PLOMIR_OUTCOME_STATUS", Reader::Integrators};
inline constexpr Option Tls{"PLOMIR_TLS", Reader::Integrators};
inline constexpr Option TlsPin{"PLOMIR_TLS_PIN", Reader::Integrators};
// Where the fixed C: paths live on Linux. Read by the Linux platform layer's driveRoot(), the
// one place that spells those paths' root; Windows ignores it.
inline constexpr Option DriveRoot{"PLOMIR_DRIVE_ROOT", Reader::LinuxAndTests};
// clang-format on

inline constexpr std::array All{EarlyAnswer, Trace, OutcomeStatus, Tls, TlsPin, DriveRoot};

}  // namespace plomir::options
