// Hints to the system about the relay's own memory.
#pragma once

#include <cstddef>

namespace plomir::platform {

// Backs the whole range with memory at once, about to be written: one call instead of one
// page fault per page. Only a hint: where the system lacks it, nothing happens.
void populateForWriting(char* start, std::size_t size);

}  // namespace plomir::platform
