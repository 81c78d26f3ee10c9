// Who owns a file or folder and who else may use it, as the system states it. Read only for a
// trace or a check, never for a plain run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace plomir::platform {

// The owner and access list of `path` in SDDL ("O:…D:…"); none when the system gives none.
// Linux: the owner's uid (root as Administrators, "BA"; another as "S-1-22-1-<uid>") and the
// group and other mode bits as one entry for Users, since both let other users in: reading,
// and writing (in a sticky folder, only adding files).
std::optional<std::string> accessListOf(const std::string& path);

// The same of an open file, read on its handle (Windows: one opened with READ_CONTROL), so that
// what is judged is the file that will be read or written.
std::optional<std::string> accessListOfOpenFile(std::intptr_t handle);

// The account this process runs as, as SDDL names it (Linux: "S-1-22-1-<uid>"); empty when the
// system gives none.
std::string accountSid();

// The name of the account this process runs as; empty when the system gives none.
std::string accountName();

}  // namespace plomir::platform
