#include "src/platform/socket.h"

#include <algorithm>

namespace plomir::platform {

bool sendAll(Stream& stream, std::string_view bytes, std::size_t pieceLimit) {
  while (!bytes.empty()) {
    std::ptrdiff_t taken = stream.send(bytes.substr(0, std::min(bytes.size(), pieceLimit)));
    if (taken <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(taken));
  }
  return true;
}

}  // namespace plomir::platform
