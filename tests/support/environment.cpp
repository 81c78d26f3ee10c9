/*
 * Applies the changes in order to a copy of the inherited entries, so the last change to a name
 * wins.
 */
#include <algorithm>

#include "tests/support/relay_process.h"

namespace plomir::testing {

std::vector<std::string> changedEnvironment(const std::vector<std::string>& inherited,
                                            const std::vector<EnvironmentChange>& changes) {
  std::vector<std::string> entries = inherited;
  for (const auto& [name, value] : changes) {
    std::string prefix = name + "=";
    // The prefix includes "=", so changing TMP leaves TMPDIR alone.
    std::erase_if(entries, [&](const std::string& e) { return e.starts_with(prefix); });
    if (value) entries.push_back(prefix + *value);
  }
  return entries;
}

}  // namespace plomir::testing
