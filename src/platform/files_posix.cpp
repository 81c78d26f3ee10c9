#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "src/base/accounts.h"
#include "src/platform/access.h"
#include "src/platform/files.h"
#include "src/platform/read_to_end.h"

namespace plomir::platform {
namespace {

int fdOf(std::intptr_t native) {
  return static_cast<int>(native);
}

int openFlags(FileAccess access) {
  switch (access) {
    case FileAccess::ReadLettingOthersRead:
      return O_RDONLY;
    case FileAccess::AppendLettingOthersRead:
    case FileAccess::AppendSharingAll:
      return O_WRONLY | O_CREAT | O_APPEND;
    case FileAccess::RewriteSharingNothing:
    case FileAccess::RewriteLettingOthersRead:
      // Truncated only once the lock is held, so a run that loses the race empties nothing.
      return O_WRONLY | O_CREAT;
  }
  return O_RDONLY;
}

bool rewrites(FileAccess access) {
  return access == FileAccess::RewriteSharingNothing ||
         access == FileAccess::RewriteLettingOthersRead;
}

bool appends(FileAccess access) {
  return access == FileAccess::AppendLettingOthersRead || access == FileAccess::AppendSharingAll;
}

// Every open: never waiting on a FIFO or a device (O_NONBLOCK, which a regular file ignores),
// and for the appends never through a link at the file itself.
int flagsOf(FileAccess access) {
  return openFlags(access) | O_CLOEXEC | O_NONBLOCK | (appends(access) ? O_NOFOLLOW : 0);
}

FileType typeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::Regular;
  if (S_ISFIFO(mode)) return FileType::Fifo;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileType::Device;
  if (S_ISSOCK(mode)) return FileType::Socket;
  if (S_ISLNK(mode)) return FileType::Link;
  return FileType::Other;
}

// What stands at `path` itself, after an open it refused: a FIFO without a reader or a socket
// (ENXIO), a link (ELOOP); Regular when nothing tells.
FileType typeAt(const std::string& path, int error) {
  struct stat info {};
  if ((error != ENXIO && error != ELOOP) || ::lstat(path.c_str(), &info) != 0)
    return FileType::Regular;
  return typeOf(info.st_mode);
}

// As the access lists state it: root as Administrators, another user by uid.
std::string ownerSid(uid_t uid) {
  return uid == 0 ? std::string(AdminsSid) : "S-1-22-1-" + std::to_string(uid);
}

bool foreign(const std::string& owner, const PrivateFile& only) {
  return ownerClassOf(owner, only.account) == OwnerClass::Other;
}

}  // namespace

PathKind pathKind(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return PathKind::Missing;
  return S_ISDIR(info.st_mode) ? PathKind::Folder : PathKind::File;
}

bool canWriteIn(const std::string& folder) {
  std::string probe = folder + "/.plomir-check-" + std::to_string(::getpid());
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return ::unlink(probe.c_str()) == 0;
}

bool pathFits(const std::string& path) {
  return path.size() < PATH_MAX;
}

bool createFolder(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) == 0;
}

bool driveExists(const std::string&) {
  return true;
}

FileHandle::~FileHandle() {
  if (native_ >= 0) ::close(fdOf(native_));
}

bool FileHandle::failed() {
  error_ = errno;
  return false;
}

OpenResult FileHandle::open(const std::string& path, FileAccess access, const PrivateFile* only) {
  error_ = 0;
  owner_.clear();
  refused_ = FileType::Regular;
  if (only != nullptr) return openPrivately(path, access, *only);
  int fd = ::open(path.c_str(), flagsOf(access), 0666);
  if (fd < 0) {
    failed();
    refused_ = typeAt(path, error_);  // the system's code stays
    return OpenResult::Failed;
  }
  native_ = fd;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    failed();
    return OpenResult::Failed;
  }
  if (!S_ISREG(info.st_mode)) {
    refuse(typeOf(info.st_mode));
    return OpenResult::Failed;
  }
  return lockAndEmpty(access);
}

// Advisory locks stand in for share modes: they keep relay runs from mixing their bytes in one
// file. Readers are not held back.
OpenResult FileHandle::lockAndEmpty(FileAccess access) {
  int fd = fdOf(native_);
  if (access == FileAccess::ReadLettingOthersRead || access == FileAccess::AppendSharingAll)
    return OpenResult::Opened;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    failed();
    ::close(fd);
    native_ = -1;
    return error_ == EWOULDBLOCK ? OpenResult::Busy : OpenResult::Failed;
  }
  if (rewrites(access) && ::ftruncate(fd, 0) != 0) {
    failed();
    return OpenResult::Failed;
  }
  return OpenResult::Opened;
}

OpenResult FileHandle::openPrivately(const std::string& path, FileAccess access,
                                     const PrivateFile& only) {
  int fd = ::open(path.c_str(), flagsOf(access) | O_NOFOLLOW, 0600);
  if (fd < 0) {
    failed();
    // Refused, or a link: whose it is decides between a planted file and a failure.
    struct stat info {};
    if ((error_ != EACCES && error_ != ELOOP && error_ != ENXIO) ||
        ::lstat(path.c_str(), &info) != 0)
      return OpenResult::Failed;
    owner_ = ownerSid(info.st_uid);
    if (foreign(owner_, only)) return OpenResult::ForeignOwner;
    refused_ = typeOf(info.st_mode);  // the system's code stays
    return OpenResult::Failed;
  }
  native_ = fd;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    failed();
    return OpenResult::Failed;
  }
  owner_ = ownerSid(info.st_uid);
  if (foreign(owner_, only)) {
    close();
    return OpenResult::ForeignOwner;
  }
  if (!S_ISREG(info.st_mode)) {
    refuse(typeOf(info.st_mode));
    return OpenResult::Failed;
  }
  // Private whoever made it: a command file others can change is never read, and a response
  // file others can get at is closed to them first, or refused where the user may not
  // (root's, left by an administrator's run).
  bool own = info.st_uid == ::geteuid();
  // A list that cannot be read counts as open to others.
  std::optional<std::string> list = accessListOfOpenFile(fd);
  bool othersMay = only.othersMay && (!list || only.othersMay(*list, !rewrites(access)));
  if (othersMay && !(rewrites(access) && own)) {
    close();
    return OpenResult::ForeignOwner;
  }
  if (rewrites(access) && own && (only.closeExisting || othersMay) && ::fchmod(fd, 0600) != 0) {
    failed();
    return OpenResult::Failed;
  }
  return lockAndEmpty(access);
}

std::string FileHandle::readToEnd() {
  error_ = 0;
  struct stat info {};
  std::size_t expected = ::fstat(fdOf(native_), &info) == 0 && info.st_size > 0
                             ? static_cast<std::size_t>(info.st_size)
                             : 0;
  return readInPieces(expected, [this](char* buffer, std::size_t asked) -> std::ptrdiff_t {
    ssize_t got;
    do got = ::read(fdOf(native_), buffer, asked);
    while (got < 0 && errno == EINTR);
    if (got < 0) failed();
    return got;
  });
}

bool FileHandle::writeAll(std::string_view bytes) {
  error_ = 0;
  // Pieces of 1 MiB keep the kernel's copy within the processor's caches: far fewer calls
  // than bytes, far faster than one call for a whole large answer.
  constexpr std::size_t Piece = std::size_t{1} << 20;
  while (!bytes.empty()) {
    ssize_t written = ::write(fdOf(native_), bytes.data(), std::min(bytes.size(), Piece));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return failed();
    if (written == 0) {
      error_ = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool FileHandle::appendWhole(std::string_view bytes) {
  error_ = 0;
  int fd = fdOf(native_);
  int locked;
  do locked = ::flock(fd, LOCK_EX);
  while (locked != 0 && errno == EINTR);
  if (locked != 0) return failed();
  bool written = writeAll(bytes);
  if (::flock(fd, LOCK_UN) != 0 && written) return failed();
  return written;
}

bool FileHandle::close() {
  error_ = 0;
  int fd = fdOf(native_);
  native_ = -1;
  return ::close(fd) == 0 || failed();
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = ::readdir(listing)) names.emplace_back(entry->d_name);
  ::closedir(listing);
  return names;
}

}  // namespace plomir::platform
