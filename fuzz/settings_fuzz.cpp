// Any bytes as a settings file: the parser never crashes, a refusal names a line inside the
// text and leaves no section behind for anyone to judge by, and what it accepts gives every
// server a choice without failing (the sanitizers catch a lookup that reads past it).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/command/command_file.h"
#include "src/settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  plomir::SettingsParse parse = plomir::parseSettings(text);
  int lines = std::max(1, static_cast<int>(plomir::splitCommandLines(text).size()));
  if (parse.error) {
    if (parse.error->line < 1 || parse.error->line > lines || parse.error->what.empty())
      std::abort();
    if (!parse.file.relay.empty() || !parse.file.servers.empty()) std::abort();
    return 0;
  }
  plomir::ServerEnvironment none;
  for (const plomir::ServerSection& server : parse.file.servers) {
    std::string host = server.text.substr(0, server.text.rfind(':'));
    plomir::ServerOptions chosen =
        plomir::chooseServerOptions(none, parse.file, host, server.entry.port);
    if (chosen.tls.mode == plomir::TlsMode::Pin && chosen.tls.pins.empty()) std::abort();
    if (chosen.connectTimeoutS < 0 || chosen.connectTimeoutS > 120) std::abort();
  }
  return 0;
}
