// plomir-check: what the relay would do on this machine, found with the relay's own rules, in
// lines a support person reads. It never sends a command and never changes the command,
// response or log files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/plan/plan.h"
#include "src/platform/system.h"

namespace plomir {

enum class Verdict { Fine, Note, Problem };

struct Finding {
  Verdict verdict = Verdict::Fine;
  std::string subject;  // "settings", "log folder", ...
  // In the system's 8-bit code page, as paths are. Every text from outside (a host, a
  // certificate's names, the system's messages) stands in it as quotedText writes it, as in the
  // trace: a hostile server's name never reaches the console as escape sequences.
  std::string text;
};

// plomir-check's exit statuses: the relay would reach its server and could write its files; a
// finding says it would not; the check was asked for wrongly.
inline constexpr int CheckPassedStatus = 0;
inline constexpr int CheckFoundProblemsStatus = 1;
inline constexpr int CheckUsageStatus = 2;
// A crash, the same number as the relay's, so that either reads the same to a script.
inline constexpr int CheckCrashStatus = 217;

// The check waits this long at most for a whole greeting, however the server dribbles it.
inline constexpr int CheckGreetingTotalMs = 15000;

// What the check is given by its entry, as the relay's entry gives the run.
struct CheckWorld {
  platform::System& system;  // everything else it reads of the machine
  platform::Clock& clock;
  Settings settings = {};
  // As the relay would read it when started there; as typed when it cannot be entered.
  std::string workingFolder = {};
  bool folderEntered = true;
  platform::Argument userId = {};  // --user: the per-user layout's id
  bool userIdGiven = false;
  std::optional<std::string> server = {};  // --server HOST:PORT instead of the command file's
  std::string version = {};
  // The relay's folder, ending in its separator, where its settings file would be; empty when
  // unknown.
  std::string relayFolder = {};
};

// The plans the check found, as the relay would make them, and what it says of them.
struct CheckReport {
  RunPlan plan;
  std::optional<ServerPlan> server;
  std::vector<Finding> findings;  // in the order a run meets them
};

CheckReport checkRelay(const CheckWorld& world);

// The findings as lines, with a summary line at the end.
std::string reportText(const std::vector<Finding>& findings);

// 0 when no finding is a problem.
int checkExitStatus(const std::vector<Finding>& findings);

}  // namespace plomir
