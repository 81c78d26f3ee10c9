// Which server a settings section or a machine-policy entry names: the one rule for both, so
// that however the command file spells a server, an entry written for it applies, and two
// entries never compete for one server.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "src/platform/socket.h"

namespace plomir {

// A server as an entry names it, or as the command file names it.
struct ServerName {
  // A numeric host as the system's numeric parse reads it ("127.1", "0x7f.0.0.1", "::1%1");
  // in an entry, zone 0 stands for every zone.
  std::optional<platform::HostAddress> address;
  std::string name;  // otherwise: in ASCII lower case, without a trailing dot
  int port = 0;      // 0: in an entry, every port; in a command, a port the system cannot read
  bool operator==(const ServerName&) const = default;
};

// "HOST", "HOST:PORT", "[IPV6]" or "[IPV6]:PORT", an IPv6 address perhaps with its "%ZONE";
// the problem when the text is neither a host name nor an address by its syntax.
std::variant<ServerName, std::string> readServerEntry(std::string_view text);

// The server a command names: its host text as written and the port number the system's
// service lookup gave its port text (none when it gave none).
ServerName commandServer(std::string_view host, std::optional<int> port);

// An address entry names the same address, with any zone when it has none and with its own
// zone otherwise; a name entry the same name, in any letter case, with or without a trailing
// dot; a HOST:PORT entry that port alone.
bool entryNames(const ServerName& entry, const ServerName& server);

// Whether some server is named by both entries of one kind (both HOST:PORT or both HOST): such
// a pair is a mistake, since neither may quietly win.
bool entriesCollide(const ServerName& first, const ServerName& second);

}  // namespace plomir
