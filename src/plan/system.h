// What both programs, the relay and plomir-check, take from the system at their start, read
// the same way: the clocks, how paths are spelt, the network, the system's TLS and the
// settings. Unlike the plan, this reads the system.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "src/plan/folders.h"
#include "src/plan/plan.h"
#include "src/platform/clock.h"
#include "src/platform/socket.h"
#include "src/platform/tls.h"
#include "src/settings/settings.h"

namespace plomir {

struct SystemWorld {
  platform::Clock& clock;
  PathStyle paths;
  platform::Network& network;
  // The system's TLS, asked for only when a server's options switch it on.
  std::function<platform::TlsClient&()> tlsClient;
  SettingsPlace settingsPlace;
  Settings settings;
  // How the system reads a port text, as the connect will.
  ServicePort servicePort = platform::servicePort;
};

// `relayPath`: the relay whose settings file counts when it is not this program (plomir-check's
// --relay).
SystemWorld readSystemWorld(const std::optional<std::string>& relayPath = {});

}  // namespace plomir
