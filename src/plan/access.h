// Who else can read or change the relay's folders and files: an access list as the system
// states it (SDDL; on Linux built from the owner and the mode bits), judged against the account
// that runs, and the recommended lists, in one home for the check, the trace and the documents.
// Nothing here reads the system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/accounts.h"
#include "src/platform/files.h"

namespace plomir {

enum class OthersAccess { None, Read, Write };

// The word the trace and plomir-check use for it.
constexpr std::string_view wordOf(OthersAccess access) {
  switch (access) {
    case OthersAccess::Read:
      return "read";
    case OthersAccess::Write:
      return "write";
    case OthersAccess::None:
      break;
  }
  return "none";
}

struct AccessEntry {
  std::string sid;  // S-1-…, SDDL's aliases resolved
  std::uint32_t rights = 0;
  bool inherited = false;
  bool inheritOnly = false;  // a template for what is made below; not in force here
};

// An object's owner and the allow entries of its list (deny entries only take rights away).
struct AccessList {
  std::string owner;
  std::vector<AccessEntry> allowed;
};

// "O:…G:…D:…", as ConvertSecurityDescriptorToStringSecurityDescriptorW writes it; none when it
// cannot be read.
std::optional<AccessList> readSddl(std::string_view sddl);

// What an object is to the relay, which decides what its recommended list allows.
enum class AccessRole { DriveRoot, Parent, PerUserIntegration, LogFolder, UserFile };

struct AccessJudgement {
  OwnerClass owner = OwnerClass::Other;
  OthersAccess others = OthersAccess::None;
  // Each entry that lets someone else in, as "S-1-5-11 write (inherited)".
  std::vector<std::string> entries;
};

// Judged against `self`, the running account: SYSTEM, Administrators and TrustedInstaller are
// never others, nor an entry that only templates what is made below; an entry that the role's
// recommended list holds (at the drive's root, Windows' own default) gives no note.
AccessJudgement judgeAccess(const AccessList& list, std::string_view self, AccessRole role,
                            bool folder);

// The recommended list of a role, in SDDL; for the drive's root, Windows' own default (client
// and server editions together), which the relay leaves as it is.
std::string_view recommendedSddl(AccessRole role);

// The list a private file gets (the private-files option): `self`, the running account, SYSTEM
// and Administrators with full control, nothing inherited, nobody else. Always the user's own
// SID, never CREATOR OWNER or OWNER RIGHTS, which an elevated caller would not match.
std::string privateFileSddl(std::string_view self);

// The private-files option's file for `self`: that list, and who else may get at a file, judged
// on the open handle as judgeAccess judges a user's file; a list that cannot be read counts as
// open to others.
platform::PrivateFile privateFileOf(const std::string& self);

enum class CommandStyle { Windows, Linux };

// The command that gives `folder` the parents' recommended list (users read and pass through,
// SYSTEM and Administrators full): also what the relay's own folder wants.
std::string readOnlyFolderCommand(const std::string& folder, CommandStyle style);

// The commands, run as an administrator, that make the per-user layout's integration and log
// folders and give them and each parent of the integration folder below the drive's root
// (`parents`, outermost first) their recommended lists: cmd's mkdir and icacls on Windows,
// mkdir, chown and chmod on Linux (a sticky drop box, 1733, and log folder, 1777).
std::vector<std::string> recommendedCommands(const std::vector<std::string>& parents,
                                             const std::string& integrationFolder,
                                             const std::string& logFolder, CommandStyle style);

}  // namespace plomir
