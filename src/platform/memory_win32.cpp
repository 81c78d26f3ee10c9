#include "src/platform/memory.h"

namespace plomir::platform {

// Windows has no advice that backs a range ahead of its first writes; the heap has already
// charged the whole block against the commit limit, so there is nothing to ask for.
void populateForWriting(char*, std::size_t) {}

}  // namespace plomir::platform
