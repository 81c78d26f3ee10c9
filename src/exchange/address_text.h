// Which address families a host text is looked up in.
#pragma once

#include <span>
#include <string_view>

#include "src/platform/socket.h"

namespace plomir {

// IPv4 text: IPv4 only; IPv6 text: IPv6 only; a name: IPv4 first, then IPv6.
std::span<const platform::AddressFamily> addressFamiliesFor(std::string_view host);

}  // namespace plomir
