// Machine policy, as administrators lock the relay's settings: on Windows the values under
// HKLM\SOFTWARE\Policies\Plomir\Relay and under each of its subkeys, written by Group Policy,
// Intune or a .reg file and writable by administrators alone. Linux has no registry and so no
// policy. Read only: the relay never creates these keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plomir::platform {

inline constexpr std::string_view PolicyRoot = "HKLM\\SOFTWARE\\Policies\\Plomir\\Relay";

struct PolicyValue {
  std::string name;
  std::string text;    // UTF-8; empty when not a string
  bool string = true;  // REG_SZ; any other type is refused by the settings
};

struct PolicyKey {
  std::string name;  // the subkey of Relay; empty for Relay itself
  std::vector<PolicyValue> values;
  std::vector<std::string> subkeys = {};  // the names of the keys below it, never read
};

// A key that exists but cannot be opened or read, or a value that cannot be read.
struct PolicyProblem {
  std::string path;
  std::string value;  // empty for the key itself
  int code = 0;
  std::string text;
};

struct PolicyRead {
  std::vector<PolicyKey> keys;  // none when Relay does not exist; Relay itself first
  std::optional<PolicyProblem> problem;
};

PolicyRead readMachinePolicy();

}  // namespace plomir::platform
