#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "src/platform/memory.h"

namespace plomir::platform {

void populateForWriting(char* start, std::size_t size) {
  // Linux 5.14 and later; an older kernel refuses the advice with EINVAL, which changes nothing.
  static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto first = (reinterpret_cast<std::uintptr_t>(start) + page - 1) & ~(page - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(start) + size) & ~(page - 1);
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

}  // namespace plomir::platform
