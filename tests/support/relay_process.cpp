/*
 * Applies environment changes to a copy of the inherited entries, and repeats runProcessOnce()
 * while it throws StartRefused. Other exceptions pass straight through.
 */
#include "tests/support/relay_process.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace plomir::testing {

std::vector<std::string> changedEnvironment(const std::vector<std::string>& inherited,
                                            const std::vector<EnvironmentChange>& changes) {
  std::vector<std::string> entries = inherited;
  for (const auto& [name, value] : changes) {
    std::string prefix = name + "=";
    // The "=" in the prefix keeps PATHEXT when PATH changes. Erasing first leaves no duplicate
    // behind.
    std::erase_if(entries, [&](const std::string& e) { return e.starts_with(prefix); });
    if (value) entries.push_back(prefix + *value);
  }
  return entries;
}

ProcessResult runProcess(const ProcessStart& start) {
  constexpr int Attempts = 5;
  for (int attempt = 1;; ++attempt) {
    try {
      return runProcessOnce(start);
    } catch (const StartRefused&) {
      if (attempt == Attempts) throw;
      // The pauses are 100, 200, 300 and 400 ms, one second in all before the fifth refusal is
      // passed on.
      std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
    }
  }
}

}  // namespace plomir::testing
