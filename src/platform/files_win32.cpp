// Brings winsock2.h and windows.h in the order they need.
#include <optional>
#include <string>

#include "src/base/accounts.h"
#include "src/platform/access.h"
#include "src/platform/files.h"
#include "src/platform/read_to_end.h"
#include "src/platform/system_calls_win32.h"
#include "src/platform/text_win32.h"

namespace plomir::platform {
namespace {

HANDLE handleOf(std::intptr_t native) {
  return reinterpret_cast<HANDLE>(native);
}

struct OpenMode {
  DWORD access;
  DWORD sharing;
  DWORD disposition;
};

OpenMode modeOf(FileAccess access) {
  switch (access) {
    case FileAccess::ReadLettingOthersRead:
      return {GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING};
    case FileAccess::AppendLettingOthersRead:
      return {GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS};
    case FileAccess::RewriteSharingNothing:
      return {GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS};
    case FileAccess::RewriteLettingOthersRead:
      return {GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS};
    case FileAccess::AppendSharingAll:
      // Appending only: every write lands at the end, whoever else writes. Reading is asked
      // for because LockFileEx wants GENERIC_READ or GENERIC_WRITE, and GENERIC_WRITE (with
      // FILE_WRITE_DATA) would let a write land elsewhere than the end.
      return {GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS};
  }
  return {GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING};
}

constexpr std::intptr_t Closed = -1;

// Access denied is also what a name gets while another program still holds a deleted file of
// that name open ("pending delete"): that goes by as a sharing violation does.
OpenResult resultOfRefusal(int error) {
  bool busy = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
              error == ERROR_ACCESS_DENIED;
  return busy ? OpenResult::Busy : OpenResult::Failed;
}

bool rewrites(FileAccess access) {
  return access == FileAccess::RewriteSharingNothing ||
         access == FileAccess::RewriteLettingOthersRead;
}

// Whether others may change a private file to read, judged by the rule `only` carries. A list
// that cannot be read where the owner could counts as open: only a volume without owners goes
// unchecked.
bool othersMayChange(const PrivateFile& only, const std::string& owner,
                     const std::optional<std::string>& list) {
  if (!only.othersMay) return false;
  return list ? only.othersMay(*list, true) : !owner.empty();
}

bool appends(FileAccess access) {
  return access == FileAccess::AppendLettingOthersRead || access == FileAccess::AppendSharingAll;
}

// What an open handle reaches: a disk file, or a device, a pipe or a console (GetFileType);
// opened as a reparse point, any that names another file (a symbolic link, a junction, any
// tag Microsoft marks a name surrogate, known or not) is a link. Other reparse points
// (OneDrive's placeholders, deduplicated files) hold the file's own data: files.
FileType typeOnHandle(HANDLE file, bool openedAsLink) {
  DWORD type = ::GetFileType(file);
  if (type == FILE_TYPE_PIPE) return FileType::Fifo;
  if (type != FILE_TYPE_DISK) return FileType::Device;
  if (!openedAsLink) return FileType::Regular;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag))
    return FileType::Other;
  bool link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
              IsReparseTagNameSurrogate(tag.ReparseTag);
  if (link) return FileType::Link;
  return (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileType::Other : FileType::Regular;
}

// A security descriptor made from SDDL, freed with the object.
class Descriptor {
 public:
  Descriptor(const SecurityCalls& calls, const std::string& sddl) : calls_(calls) {
    std::optional<std::wstring> wide = wideFromAnsi(sddl);
    if (wide) calls.fromSddl(wide->c_str(), SDDL_REVISION_1, &descriptor_, nullptr);
  }
  ~Descriptor() { ::LocalFree(descriptor_); }
  PSECURITY_DESCRIPTOR get() const { return descriptor_; }
  // Its list, for SetSecurityInfo; none when it holds none.
  PACL list() const {
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    if (descriptor_ == nullptr || !calls_.listOf(descriptor_, &present, &acl, &defaulted))
      return nullptr;
    return present ? acl : nullptr;
  }

 private:
  const SecurityCalls& calls_;
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// The owner's SID of an open handle; empty when the volume keeps none (FAT, some shares).
std::string ownerOf(const SecurityCalls& calls, HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (calls.handleInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                       nullptr, &descriptor) != ERROR_SUCCESS)
    return "";
  std::string text = sidText(calls, owner);
  ::LocalFree(descriptor);
  return text;
}

// The file itself, never where a link points: a link another user planted is theirs.
constexpr DWORD NoLinks = FILE_FLAG_OPEN_REPARSE_POINT;

// The owner of the file at `path`, opened for nothing but reading it; empty when unknown.
std::string ownerAt(const SecurityCalls& calls, const std::wstring& path) {
  HANDLE probe = ::CreateFileW(path.c_str(), READ_CONTROL,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, NoLinks, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return "";
  std::string owner = ownerOf(calls, probe);
  ::CloseHandle(probe);
  return owner;
}

// An unknown owner (a volume that keeps none) is nobody's: the check cannot be made.
bool foreign(const std::string& owner, const PrivateFile& only) {
  return !owner.empty() && ownerClassOf(owner, only.account) == OwnerClass::Other;
}

// Gives an open file the user's list, through a handle of its own on the same file, never by
// name; with READ_CONTROL too, since SetSecurityInfo may read the list it replaces.
DWORD setList(const SecurityCalls& calls, HANDLE file, const Descriptor& list) {
  HANDLE lists =
      ::ReOpenFile(file, READ_CONTROL | WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_WRITE, NoLinks);
  if (lists == INVALID_HANDLE_VALUE) return ::GetLastError();
  DWORD set = calls.setHandleInfo(lists, SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, list.list(), nullptr);
  ::CloseHandle(lists);
  return set;
}

}  // namespace

PathKind pathKind(const std::string& path) {
  std::optional<std::wstring> wide = systemPath(path);
  if (!wide) return PathKind::Missing;
  DWORD attributes = ::GetFileAttributesW(wide->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder : PathKind::File;
}

bool canWriteIn(const std::string& folder) {
  std::optional<std::wstring> probe =
      systemPath(folder + "\\.plomir-check-" + std::to_string(::GetCurrentProcessId()));
  if (!probe) return false;
  // Removed by the system when closed, even if this process ends first.
  HANDLE file = ::CreateFileW(probe->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  return ::CloseHandle(file) != 0;
}

bool pathFits(const std::string& path) {
  std::optional<std::wstring> wide = systemPath(path);
  return wide && wide->size() <= 32767;
}

bool createFolder(const std::string& path) {
  std::optional<std::wstring> wide = systemPath(path);
  return wide && ::CreateDirectoryW(wide->c_str(), nullptr) != 0;
}

bool driveExists(const std::string& drive) {
  std::optional<std::wstring> wide = wideFromAnsi(drive + "\\");
  return wide && ::GetDriveTypeW(wide->c_str()) != DRIVE_NO_ROOT_DIR;
}

FileHandle::~FileHandle() {
  if (native_ != Closed) ::CloseHandle(handleOf(native_));
}

bool FileHandle::failed() {
  error_ = static_cast<int>(::GetLastError());
  return false;
}

OpenResult FileHandle::open(const std::string& path, FileAccess access, const PrivateFile* only) {
  error_ = 0;
  owner_.clear();
  refused_ = FileType::Regular;
  if (only != nullptr) return openPrivately(path, access, *only);
  OpenMode mode = modeOf(access);
  std::optional<std::wstring> wide = systemPath(path);
  if (!wide) {
    error_ = ERROR_NO_UNICODE_TRANSLATION;
    return OpenResult::Failed;
  }
  // The appends open a link at the path as itself, to refuse it.
  bool asLink = appends(access);
  HANDLE file = ::CreateFileW(wide->c_str(), mode.access, mode.sharing, nullptr, mode.disposition,
                              FILE_ATTRIBUTE_NORMAL | (asLink ? NoLinks : 0), nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    failed();
    return resultOfRefusal(error_);
  }
  native_ = reinterpret_cast<std::intptr_t>(file);
  if (FileType type = typeOnHandle(file, asLink); type != FileType::Regular) {
    refuse(type);
    return OpenResult::Failed;
  }
  if (access == FileAccess::AppendLettingOthersRead &&
      ::SetFilePointer(file, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER) {
    // That value is also a valid position; only a set last error tells a failure.
    failed();
    if (error_ != NO_ERROR) return OpenResult::Failed;
  }
  return OpenResult::Opened;
}

OpenResult FileHandle::openPrivately(const std::string& path, FileAccess access,
                                     const PrivateFile& only) {
  const SecurityCalls* calls = securityCalls();
  std::optional<std::wstring> wide = systemPath(path);
  if (calls == nullptr || !wide) {
    error_ = calls == nullptr ? ERROR_PROC_NOT_FOUND : ERROR_NO_UNICODE_TRANSLATION;
    return OpenResult::Failed;
  }
  Descriptor ownList(*calls, only.ownList);
  if (ownList.get() == nullptr) {
    failed();
    return OpenResult::Failed;
  }
  OpenMode mode = modeOf(access);
  // Never truncated before the owner is known; a file made here has the user's list at once.
  if (rewrites(access)) mode.disposition = OPEN_ALWAYS;
  SECURITY_ATTRIBUTES created{sizeof created, ownList.get(), FALSE};
  HANDLE file = ::CreateFileW(wide->c_str(), mode.access | READ_CONTROL, mode.sharing, &created,
                              mode.disposition, FILE_ATTRIBUTE_NORMAL | NoLinks, nullptr);
  bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
  if (file == INVALID_HANDLE_VALUE) {
    failed();
    if (error_ != ERROR_ACCESS_DENIED) return resultOfRefusal(error_);
    // Refused: whose file it is tells a planted file from a busy one.
    owner_ = ownerAt(*calls, *wide);
    return foreign(owner_, only) ? OpenResult::ForeignOwner : OpenResult::Busy;
  }
  native_ = reinterpret_cast<std::intptr_t>(file);
  owner_ = ownerOf(*calls, file);
  if (foreign(owner_, only)) {
    close();
    return OpenResult::ForeignOwner;
  }
  if (FileType type = typeOnHandle(file, true); type != FileType::Regular) {
    refuse(type);
    return OpenResult::Failed;
  }
  if (!rewrites(access)) {
    // Whoever owns it, a command file others may change is never read.
    if (othersMayChange(only, owner_, accessListOfOpenFile(native_))) {
      close();
      return OpenResult::ForeignOwner;
    }
    return OpenResult::Opened;
  }
  // Private whoever made it: an existing file gets the user's list, also one that
  // Administrators own (left by an administrator's run, with the folder's list for everyone);
  // where the user may not set it, the file is left as it was. A volume that keeps no owners
  // keeps no lists either.
  if (existed && only.closeExisting && !owner_.empty()) {
    DWORD set = setList(*calls, file, ownList);
    if (set == ERROR_ACCESS_DENIED && owner_ != only.account) {
      close();
      return OpenResult::ForeignOwner;
    }
    if (set != ERROR_SUCCESS) {
      error_ = static_cast<int>(set);
      return OpenResult::Failed;
    }
  }
  if (!::SetEndOfFile(file)) {
    failed();
    return OpenResult::Failed;
  }
  return OpenResult::Opened;
}

std::string FileHandle::readToEnd() {
  error_ = 0;
  LARGE_INTEGER size{};
  std::size_t expected = ::GetFileSizeEx(handleOf(native_), &size) && size.QuadPart > 0
                             ? static_cast<std::size_t>(size.QuadPart)
                             : 0;
  return readInPieces(expected, [this](char* buffer, std::size_t asked) -> std::ptrdiff_t {
    DWORD got = 0;
    if (!::ReadFile(handleOf(native_), buffer, static_cast<DWORD>(asked), &got, nullptr))
      return failed() - 1;
    return got;
  });
}

bool FileHandle::writeAll(std::string_view bytes) {
  error_ = 0;
  while (!bytes.empty()) {
    DWORD asked = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handleOf(native_), bytes.data(), asked, &written, nullptr)) return failed();
    if (written == 0) {
      error_ = ERROR_DISK_FULL;
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

bool FileHandle::appendWhole(std::string_view bytes) {
  error_ = 0;
  // One fixed byte far past any end stands for the whole file: every appender locks the same
  // range, and no reader's range ever meets it.
  OVERLAPPED range{};
  range.Offset = 0xFFFFFFFE;
  range.OffsetHigh = 0x7FFFFFFF;
  // Without LOCKFILE_FAIL_IMMEDIATELY on a handle opened for synchronous I/O, this waits.
  if (!::LockFileEx(handleOf(native_), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &range)) return failed();
  bool written = writeAll(bytes);
  if (!::UnlockFileEx(handleOf(native_), 0, 1, 0, &range) && written) return failed();
  return written;
}

bool FileHandle::close() {
  error_ = 0;
  HANDLE file = handleOf(native_);
  native_ = Closed;
  return ::CloseHandle(file) != 0 || failed();
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::optional<std::wstring> pattern = systemPath(folder + "\\*");
  WIN32_FIND_DATAW found;
  HANDLE listing = pattern ? ::FindFirstFileW(pattern->c_str(), &found) : INVALID_HANDLE_VALUE;
  if (listing == INVALID_HANDLE_VALUE) return names;
  do names.push_back(ansiFromWide(found.cFileName).bytes);
  while (::FindNextFileW(listing, &found));
  ::FindClose(listing);
  return names;
}

}  // namespace plomir::platform
