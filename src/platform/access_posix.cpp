/*
 * Turns the owner and mode bits that stat or fstat reports into a short SDDL text, so that POSIX
 * files can be described in the same form as Windows ones. Both access functions share one
 * formatter, and the account's SID is spelt by the same helper as a file's owner, so the two can
 * be compared as text.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "src/platform/access.h"

namespace plomir::platform {
namespace {

std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

std::string uidSid(uid_t uid) {
  return "S-1-22-1-" + std::to_string(uid);
}

// A root-owned file with mode 0644 gives "O:BAD:(A;;0x120089;;;BU)"; a folder with mode 1777 gets
// 0x1, 0x20 and 0x2, together 0x23.
std::string sddlOf(const struct stat& info) {
  std::string sddl = "O:" + (info.st_uid == 0 ? std::string("BA") : uidSid(info.st_uid)) + "D:";
  mode_t others = info.st_mode;
  bool folder = S_ISDIR(info.st_mode);
  unsigned rights = 0;
  if ((others & (S_IRGRP | S_IROTH)) != 0) rights |= folder ? 0x1 : 0x120089;  // list; read
  if ((others & (S_IXGRP | S_IXOTH)) != 0) rights |= 0x20;                     // pass through
  if ((others & (S_IWGRP | S_IWOTH)) != 0)
    rights |= !folder                         ? 0x120116u  // write
              : (info.st_mode & S_ISVTX) != 0 ? 0x2u       // add files, never remove others'
                                              : 0x46u;     // add and remove anything
  // With no group or other bits, as in mode 0600, the list stays empty after "D:".
  if (rights != 0) sddl += "(A;;0x" + hex(rights) + ";;;BU)";
  return sddl;
}

}  // namespace

std::optional<std::string> accessListOf(const std::string& path) {
  struct stat info {};
  // stat follows a symbolic link, so the owner and mode are those of its target.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return sddlOf(info);
}

std::optional<std::string> accessListOfOpenFile(std::intptr_t handle) {
  struct stat info {};
  if (::fstat(static_cast<int>(handle), &info) != 0) return std::nullopt;
  return sddlOf(info);
}

std::string accountSid() {
  return uidSid(::geteuid());
}

std::string accountName() {
  const passwd* entry = ::getpwuid(::geteuid());
  // The entry lies in storage the C library owns and may reuse; the returned string is a copy.
  return entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : "";
}

}  // namespace plomir::platform
