// The family-by-family lookup rule, apart from the system's lookup call (both systems).
#pragma once

#include <span>
#include <vector>

#include "src/platform/socket.h"

namespace plomir::platform {

// Calls lookUp(family, found) -> LookupAttempt for each family in turn, recording every
// attempt, until one sets `found`. Gives that result, or null when every lookup failed.
template <typename Found, typename LookUp>
Found* lookUpInTurn(std::span<const AddressFamily> families, std::vector<LookupAttempt>& attempts,
                    LookUp lookUp) {
  for (AddressFamily family : families) {
    Found* found = nullptr;
    attempts.push_back(lookUp(family, found));
    if (found != nullptr) return found;
  }
  return nullptr;
}

}  // namespace plomir::platform
