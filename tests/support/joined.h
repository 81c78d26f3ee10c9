// A message's bytes in one string, for comparing in tests.
#pragma once

#include <string>
#include <string_view>

#include "src/exchange/message.h"

namespace plomir::testing {

inline std::string joined(const Message& message) {
  std::string bytes;
  for (std::string_view piece : message.pieces()) bytes += piece;
  return bytes;
}

}  // namespace plomir::testing
