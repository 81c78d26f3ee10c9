/*
 * Gathers the clock, path style, network, TLS and settings of the running system into one value.
 * The clock and the settings place are obtained first because reading the settings needs both, and
 * the same two are handed on in the result.
 */
#include "src/plan/system.h"

#include "src/platform/policy.h"
#include "src/platform/process.h"

namespace plomir {

SystemWorld readSystemWorld(const std::optional<std::string>& relayPath) {
  platform::Clock& clock = platform::systemClock();
  SettingsPlace place = settingsPlaceOfProcess(relayPath);
  return {
      .clock = clock,
      .paths = {platform::pathSeparator(), platform::driveRoot(), platform::codePageLeadBytes()},
      .network = platform::systemNetwork(),
      .tlsClient = platform::systemTls,
      .settingsPlace = place,
      // Read once: a file changed during the run changes nothing of it.
      .settings = readSettings(platform::environmentVariable, place, clock, BusyWait{},
                               platform::readMachinePolicy()),
  };
}

}  // namespace plomir
