/*
 * Both calls report supported as false and do nothing else, whatever they are given.
 */
#include "src/platform/event_log.h"

namespace plomir::platform {

EventWrite writeEvent(unsigned, bool, unsigned, const std::vector<std::string>&) {
  return {false, false, 0};
}

EventSourceFile eventSourceFile() {
  return {false, std::nullopt};
}

}  // namespace plomir::platform
