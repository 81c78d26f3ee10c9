// plomir-check: what the relay would do on this machine, found with the relay's own rules, in
// lines a support person reads. It never sends a command and never changes the command,
// response or log files.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/platform/clock.h"
#include "src/platform/socket.h"
#include "src/platform/tls.h"
#include "src/relay/folders.h"
#include "src/settings/settings.h"

namespace plomir {

enum class Verdict { Fine, Note, Problem };

struct Finding {
  Verdict verdict = Verdict::Fine;
  std::string subject;  // "settings", "log folder", ...
  std::string text;     // in the system's 8-bit code page, as paths are
};

// What the check reads from the world, as the relay's entry does.
struct CheckWorld {
  std::string workingFolder;
  std::optional<std::string> userId;  // --user: the per-user layout's id
  std::optional<std::string> server;  // --server HOST:PORT instead of the command file's
  platform::Clock& clock;
  PathStyle paths;
  platform::Network& network;
  Settings settings;
  std::function<platform::TlsClient&()> tlsClient;
  std::function<bool(const std::string&)> canWriteIn;
  std::string version;
};

// Every finding, in the order a run meets them.
std::vector<Finding> checkRelay(const CheckWorld& world);

// The findings as lines, with a summary line at the end.
std::string reportText(const std::vector<Finding>& findings);

// 0 when no finding is a problem.
int checkExitStatus(const std::vector<Finding>& findings);

}  // namespace plomir
