// Catching the one failure type in tests: the RunFailure a step throws, or none.
#pragma once

#include <optional>

#include "src/base/failure.h"

namespace plomir::testing {

template <typename Step>
std::optional<RunFailure> failureOf(Step&& step) {
  try {
    step();
  } catch (const RunFailure& failure) {
    return failure;
  }
  return std::nullopt;
}

}  // namespace plomir::testing
