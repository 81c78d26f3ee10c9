// Files and folders, as the relay needs them from the operating system.
// Paths are byte strings in the system's 8-bit code page.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace plomir::platform {

enum class PathKind { Missing, File, Folder };

// What stands at `path`; Missing also when the system reports nothing for it.
PathKind pathKind(const std::string& path);

// Creates one folder; its parent must exist.
bool createFolder(const std::string& path);

// Whether a file can be made in `folder`: makes one of a name of its own and removes it again,
// leaving nothing behind. For a check, never for a run.
bool canWriteIn(const std::string& folder);

// The names of the files and folders in `folder`, in no particular order; none when it cannot
// be read.
std::vector<std::string> namesIn(const std::string& folder);

// Whether the system takes a path this long: PATH_MAX on Linux; on Windows the long form
// ("\\?\") that every open uses, at most 32,767 UTF-16 units. For a check, which must not
// make the folders a longer path would need.
bool pathFits(const std::string& path);

// Whether `drive` ("C:") names a drive of this system. Systems without drive
// letters have none that could be missing.
bool driveExists(const std::string& drive);

// How a file is opened, and what other processes may do with it meanwhile.
enum class FileAccess {
  ReadLettingOthersRead,     // existing file only
  AppendLettingOthersRead,   // created when missing, never truncated, written at its end
  RewriteSharingNothing,     // created or emptied
  RewriteLettingOthersRead,  // created or emptied
  AppendSharingAll,          // created when missing, written at its end by appendWhole
};

// ForeignOwner: a private file that belongs to someone who may have planted it, or that others
// can get at and the running user may not close to them.
enum class OpenResult { Opened, Busy, Failed, ForeignOwner };

// What stood where a file was opened. Only a regular file is read or written: a FIFO or a
// device would hang a run or swallow its bytes, and a link at the day's log or the trace would
// send them into another user's file.
enum class FileType { Regular, Fifo, Device, Socket, Link, Other };

constexpr std::string_view wordOf(FileType type) {
  switch (type) {
    case FileType::Regular:
      return "file";
    case FileType::Fifo:
      return "fifo";
    case FileType::Device:
      return "device";
    case FileType::Socket:
      return "socket";
    case FileType::Link:
      return "link";
    case FileType::Other:
      break;
  }
  return "other";
}

// A file that is the running user's alone (the private-files option). It is opened through no
// symbolic link and must belong to `account`, Administrators, SYSTEM or TrustedInstaller (Linux:
// the effective user or root). A rewrite opens it without truncating, checks the owner on the
// handle, gives an existing file of the user's own `ownList` (Linux: mode 0600) when
// `closeExisting`, and only then empties it; a file it creates gets `ownList` from the start.
// Whoever owns it, a file to read that others may change counts as ForeignOwner too, and so does
// a file to rewrite that others may get at and whose list the user may not set (Administrators'
// or root's). Another user's file is left as it was.
struct PrivateFile {
  std::string account;        // the running account's SID
  std::string ownList;        // SDDL: the user, SYSTEM and Administrators, protected
  bool closeExisting = true;  // false where an earlier open has closed it already
  // Whether anyone but the user, SYSTEM and Administrators may read or change (`change`: may
  // change) a file with this access list (SDDL), as read on the open handle; unset, nobody is.
  std::function<bool(const std::string& sddl, bool change)> othersMay = {};
};

class FileHandle {
 public:
  FileHandle() = default;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();  // closes quietly: only failures on the way out leave a file open

  // Busy: another process holds the file in a way that excludes this access. On Windows also
  // access denied, which a file held after its deletion gives as well as a read-only one.
  // Never waits on what stands at `path`: anything but a regular file is Failed, with its type
  // in refusedType(). The appends (the day's log, the trace) open no link at `path` itself; a
  // linked folder above it is followed.
  OpenResult open(const std::string& path, FileAccess access, const PrivateFile* only = nullptr);

  // What stood at the path instead of a regular file, after a Failed open; Regular otherwise.
  FileType refusedType() const { return refused_; }

  // For a private open: the owner's SID as the open found it (also after ForeignOwner); empty
  // when the volume keeps no owners (FAT, some network shares), so that nothing was checked.
  const std::string& owner() const { return owner_; }

  // Reads until a read gives fewer bytes than asked for; a failed read ends the content and
  // leaves its code in lastError().
  std::string readToEnd();

  bool writeAll(std::string_view bytes);

  // For a file opened AppendSharingAll: writes `bytes` at its end while holding the file's one
  // exclusive lock, waiting for it, so that writers at once never tear each other's bytes
  // (appends alone are not whole under Wine or on network shares).
  bool appendWhole(std::string_view bytes);
  bool close();

  // The system's code for the last call (open, read, write or close) when it failed; 0 when it
  // succeeded, so that a file opened after a busy try reads as any other.
  int lastError() const { return error_; }

 private:
  bool failed();
  OpenResult openPrivately(const std::string& path, FileAccess access, const PrivateFile& only);
  OpenResult lockAndEmpty(FileAccess access);  // POSIX only

  bool refuse(FileType type);  // after an open the system made: closes it, keeps the type

  std::intptr_t native_ = -1;
  int error_ = 0;
  std::string owner_;
  FileType refused_ = FileType::Regular;
};

// Why an open failed, for a failure's description: `described` (the relay's own words, or the
// system's text for the code when empty), and the type that stood there instead of a file.
std::string openFailureText(const FileHandle& file, const std::string& described = "");

}  // namespace plomir::platform
