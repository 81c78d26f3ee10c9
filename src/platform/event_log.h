// The Windows Application event log, as the relay writes to it (the event-log option). The
// relay never registers its source: that needs an administrator, and the MSI does it. Linux
// keeps no such log: nothing is written there.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plomir::platform {

// The source's name under HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application.
inline constexpr std::string_view EventSource = "Plomir Relay";

struct EventWrite {
  bool supported = true;  // false on Linux
  bool written = false;
  int code = 0;  // the system's, when a call refused
};

// Writes one entry: `id` as the message table numbers it (without its severity bits), a
// warning or an error, its category and insertion strings (UTF-8). Never throws.
EventWrite writeEvent(unsigned id, bool error, unsigned category,
                      const std::vector<std::string>& strings);

// The message file registered for the source (EventMessageFile, expanded); none when the source
// is not registered or the system keeps no event log.
struct EventSourceFile {
  bool supported = true;  // false on Linux
  std::optional<std::string> messageFile;
};
EventSourceFile eventSourceFile();

}  // namespace plomir::platform
