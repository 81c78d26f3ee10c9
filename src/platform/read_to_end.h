// The growth rule of FileHandle::readToEnd, apart from the system call that fills it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace plomir::platform {

// Reads with readSome(buffer, asked) -> bytes read, or a negative count on failure, until a
// read gives fewer bytes than asked for. The file's expected size is taken at once, so a file
// that does not change while it is read is never copied to grow.
template <typename ReadSome>
std::string readInPieces(std::size_t expectedSize, ReadSome readSome) {
  std::string content(expectedSize + 65536, '\0');
  std::size_t length = 0;
  for (;;) {
    if (length == content.size()) content.resize(content.size() * 2);
    // At most 1 GiB a call, which every system's read takes.
    std::size_t asked = std::min<std::size_t>(content.size() - length, std::size_t{1} << 30);
    std::ptrdiff_t got = readSome(content.data() + length, asked);
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
    if (static_cast<std::size_t>(got) < asked) break;
  }
  content.resize(length);
  return content;
}

}  // namespace plomir::platform
