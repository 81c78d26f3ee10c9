// Well-known accounts and who may own the relay's files, as SDDL's string SIDs. Shared by the
// file opens that refuse another user's file and by the access lists the check and trace judge.
#pragma once

#include <string_view>

namespace plomir {

inline constexpr std::string_view SystemSid = "S-1-5-18";
inline constexpr std::string_view AdminsSid = "S-1-5-32-544";
inline constexpr std::string_view UsersSid = "S-1-5-32-545";
inline constexpr std::string_view TrustedInstallerSid =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

enum class OwnerClass { Self, Admins, System, Other };

// The word the trace and plomir-check use for it.
constexpr std::string_view wordOf(OwnerClass owner) {
  switch (owner) {
    case OwnerClass::Self:
      return "self";
    case OwnerClass::Admins:
      return "admins";
    case OwnerClass::System:
      return "system";
    case OwnerClass::Other:
      break;
  }
  return "other";
}

// `owner` judged against `self`, the running account. Only Other may have planted a file: the
// others can change anything on the machine anyway.
constexpr OwnerClass ownerClassOf(std::string_view owner, std::string_view self) {
  if (!owner.empty() && owner == self) return OwnerClass::Self;
  if (owner == AdminsSid) return OwnerClass::Admins;
  if (owner == SystemSid || owner == TrustedInstallerSid) return OwnerClass::System;
  return OwnerClass::Other;
}

}  // namespace plomir
