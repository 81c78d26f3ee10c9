#include "src/platform/policy.h"

namespace plomir::platform {

// Linux has no machine policy: the settings file and the environment decide.
PolicyRead readMachinePolicy() {
  return {};
}

}  // namespace plomir::platform
