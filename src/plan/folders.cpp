#include "src/plan/folders.h"

#include <initializer_list>

#include "src/base/ascii.h"
#include "src/platform/files.h"

namespace plomir {
namespace {

// A path's bytes with the second byte of each double-byte character marked: that byte may be
// 0x5C, 0x2F or 0x3A in code pages 932, 936 and 950, and is never a separator or a drive's ':'.
class PathBytes {
 public:
  PathBytes(std::string_view path, const platform::LeadBytes& lead)
      : path_(path), trail_(path.size(), false) {
    for (std::size_t i = 0; i + 1 < path.size(); ++i)
      if (lead[static_cast<unsigned char>(path[i])]) trail_[++i] = true;
  }

  std::size_t size() const { return path_.size(); }
  bool trailAt(std::size_t i) const { return trail_[i]; }
  bool separatorAt(std::size_t i) const {
    return !trail_[i] && (path_[i] == '\\' || path_[i] == '/');
  }
  bool separatorOrDriveAt(std::size_t i) const {
    return separatorAt(i) || (!trail_[i] && path_[i] == ':');
  }
  // The first separator at or after `from`; npos when there is none.
  std::size_t separatorFrom(std::size_t from) const {
    for (std::size_t i = from; i < path_.size(); ++i)
      if (separatorAt(i)) return i;
    return std::string_view::npos;
  }

 private:
  std::string_view path_;
  std::vector<bool> trail_;
};

std::string twoDigits(int value) {
  return zeroPadded(value % 100, 2);
}

// "\\?\C:\": the system takes a path with this prefix as it is and folds no doubled separator.
bool isVerbatimDriveRoot(std::string_view path) {
  return path.size() == 7 && path.starts_with("\\\\?\\") && isAsciiLetter(path[4]) &&
         path[5] == ':' && path[6] == '\\';
}

// "\\?\UNC\", in any letter case, as Windows reads it.
bool isVerbatimNetworkPath(std::string_view path) {
  return path.size() >= 8 && path.starts_with("\\\\?\\") && toAsciiLower(path[4]) == 'u' &&
         toAsciiLower(path[5]) == 'n' && toAsciiLower(path[6]) == 'c' && path[7] == '\\';
}

std::string joined(std::string_view root, std::initializer_list<std::string_view> pieces,
                   char separator) {
  std::string path(root);
  for (std::string_view piece : pieces) {
    path += separator;
    path += piece;
  }
  return path;
}

// Where the first folder that may need making begins: after the server and share of a network
// path ("\\?\" and "UNC" count as two more pieces of a "\\?\UNC\" path), else at the start.
// npos when the path is only a root.
std::size_t firstCreatable(std::string_view folder, const PathBytes& bytes) {
  if (folder.size() < 2 || !bytes.separatorAt(0) || !bytes.separatorAt(1)) return 0;
  int rootPieces = isVerbatimNetworkPath(folder) ? 4 : 2;
  std::size_t at = 1;
  for (int piece = 0; piece < rootPieces && at != std::string_view::npos; ++piece)
    at = bytes.separatorFrom(at + 1);
  return at;
}

}  // namespace

std::string lastSeparatorRule(std::string_view path, const platform::LeadBytes& lead) {
  PathBytes bytes(path, lead);
  std::size_t i = path.size();
  while (i > 0 && !bytes.separatorOrDriveAt(i - 1)) --i;
  if (i > 1 && bytes.separatorAt(i - 1) && !bytes.separatorOrDriveAt(i - 2)) --i;
  return std::string(path.substr(0, i));
}

std::string deriveBaseFolder(std::string_view workingFolder, const platform::LeadBytes& lead) {
  return lastSeparatorRule(workingFolder, lead);
}

std::string makeDateStamp(const platform::LocalTime& date) {
  return twoDigits(date.day) + twoDigits(date.month) + twoDigits(date.year);
}

LogLocation composeLogLocation(const std::string& baseFolder, const std::string& dateStamp,
                               char separator) {
  LogLocation location;
  // A base folder that is a POSIX root already ends with its separator; another one would make
  // "//", which names a network path, not a folder. After "\\?\C:\" Windows would keep a
  // doubled separator and refuse the path; after a plain "C:\" it folds it, and the log folder
  // keeps its known spelling (docs/design.md).
  bool rootBase = (separator == '/' && !baseFolder.empty() && baseFolder.back() == '/') ||
                  (separator == '\\' && isVerbatimDriveRoot(baseFolder));
  location.logFolder = rootBase ? baseFolder + "Log" + separator + "Plomir"
                                : joined(baseFolder, {"Log", "Plomir"}, separator);
  location.logFile = location.logFolder + separator + "Plomir_" + dateStamp + ".log";
  return location;
}

std::string traceFileName(const std::string& dateStamp) {
  return "Plomir_" + dateStamp + ".trace";
}

std::vector<std::string> creatableFolders(std::string_view logFolder,
                                          const platform::LeadBytes& lead) {
  PathBytes bytes(logFolder, lead);
  std::vector<std::string> folders;
  for (std::size_t end = firstCreatable(logFolder, bytes); end != std::string_view::npos;) {
    end = bytes.separatorFrom(end + 1);
    std::size_t length = end == std::string_view::npos ? logFolder.size() : end;
    // Empty pieces (a doubled separator) and the drive are not folders to make.
    if (length == 0 || bytes.separatorOrDriveAt(length - 1)) continue;
    folders.emplace_back(logFolder.substr(0, length));
  }
  return folders;
}

bool containsWord(std::string_view text, std::string_view word, const platform::LeadBytes& lead) {
  PathBytes bytes(text, lead);
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1))
    if (!bytes.trailAt(at)) return true;
  return false;
}

Layout chooseLayout(std::string_view baseFolder, const platform::LeadBytes& lead) {
  return containsWord(baseFolder, "Orbelanta", lead) ? Layout::PerUserLayout : Layout::SharedLayout;
}

std::string readUserId(std::string_view firstArgument, const platform::LeadBytes& lead) {
  PathBytes bytes(firstArgument, lead);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes.separatorOrDriveAt(i)) return "";
  return std::string(firstArgument);
}

FileLocations locateFiles(Layout layout, std::string_view userId, const PathStyle& style) {
  if (layout == Layout::SharedLayout) {
    return {joined(style.driveRoot, {"Gavrusel", "Server", "Integracao", "plomir.txt"},
                   style.separator),
            joined(style.driveRoot, {"Gavrusel", "Server", "Integracao", "retorno_plomir.txt"},
                   style.separator)};
  }
  std::string folder =
      joined(style.driveRoot, {"Orbelanta", "Utilitarios", "Ponte", "Integracao"}, style.separator);
  std::string name = std::string(userId) + ".txt";
  return {folder + style.separator + "plomir_" + name,
          folder + style.separator + "retorno_plomir_" + name};
}

}  // namespace plomir
