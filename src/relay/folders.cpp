/*
 * Turns the working folder, the date and the first argument into the relay's paths, and makes the
 * log folder. The working folder loses its last component to become the base folder, which then
 * decides where the log goes and which of two fixed file layouts applies. Apart from
 * createLogFolder and its helper, which ask and change the disk, the functions only compose text,
 * so the paths of either platform can be tried on any machine.
 */
#include "src/relay/folders.h"

#include <initializer_list>

#include "src/platform/files.h"

namespace plomir {
namespace {

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}
bool isSeparatorOrDrive(char c) {
  return isSeparator(c) || c == ':';
}

// Keeps the last two digits, so 2017 gives "17" and 5 gives "05"; the value must not be negative.
std::string twoDigits(int value) {
  value %= 100;
  return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

bool isDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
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

// Creates each missing folder of the path, outermost first. Empty components (a doubled
// separator), the drive and, on a network path, the server and share are not folders to make.
void createMissingFolders(const std::string& folder) {
  // For "\\server\share\Log" the two searches stop at 8 and 14, so the loop starts after the
  // share. A path with nothing below the share returns early.
  std::size_t firstCreatable = 0;
  if (folder.size() >= 2 && isSeparator(folder[0]) && isSeparator(folder[1])) {
    firstCreatable = folder.find_first_of("\\/", 2);
    if (firstCreatable != std::string::npos)
      firstCreatable = folder.find_first_of("\\/", firstCreatable + 1);
    if (firstCreatable == std::string::npos) return;
  }
  for (std::size_t end = firstCreatable; end != std::string::npos;) {
    // Searching from end + 1 steps over a leading separator. The last round finds none and takes
    // the whole path, which also ends the loop.
    end = folder.find_first_of("\\/", end + 1);
    std::size_t length = end == std::string::npos ? folder.size() : end;
    if (length == 0 || isSeparatorOrDrive(folder[length - 1])) continue;
    std::string prefix = folder.substr(0, length);
    if (platform::pathKind(prefix) == platform::PathKind::Folder) continue;
    // Deeper folders need this one, so the first failure ends the work, and the caller is not
    // told.
    if (!platform::createFolder(prefix)) return;
  }
}

}  // namespace

// Cuts after the last separator or colon, then drops that separator unless it opens the path or
// follows a colon or another separator: "C:\Apps\Relay" gives "C:\Apps", but "C:\Relay" gives
// "C:\". With neither in the path, the result is empty.
std::string lastSeparatorRule(std::string_view path) {
  std::size_t i = path.size();
  while (i > 0 && !isSeparatorOrDrive(path[i - 1])) --i;
  if (i > 1 && isSeparator(path[i - 1]) && !isSeparatorOrDrive(path[i - 2])) --i;
  return std::string(path.substr(0, i));
}

std::string deriveBaseFolder(std::string_view workingFolder) {
  return lastSeparatorRule(workingFolder);
}

std::string makeDateStamp(const platform::LocalTime& date) {
  return twoDigits(date.day) + twoDigits(date.month) + twoDigits(date.year);
}

LogLocation composeLogLocation(const std::string& baseFolder, const std::string& dateStamp,
                               char separator) {
  LogLocation location;
  // A base folder that is a POSIX root already ends with its separator; another one would make
  // "//", which names a network path, not a folder.
  bool rootBase = separator == '/' && !baseFolder.empty() && baseFolder.back() == '/';
  location.logFolder =
      rootBase ? baseFolder + "Log/Plomir" : joined(baseFolder, {"Log", "Plomir"}, separator);
  location.logFile = location.logFolder + separator + "Plomir_" + dateStamp + ".log";
  return location;
}

std::string traceFileName(const std::string& dateStamp) {
  return "Plomir_" + dateStamp + ".trace";
}

void createLogFolder(const std::string& logFolder) {
  if (platform::pathKind(logFolder) == platform::PathKind::Folder) return;
  if (logFolder.size() >= 2 && isDriveLetter(logFolder[0]) && logFolder[1] == ':' &&
      !platform::driveExists(logFolder.substr(0, 2)))
    return;
  createMissingFolders(logFolder);
}

bool containsWord(std::string_view text, std::string_view word) {
  return !text.empty() && text.find(word) != std::string_view::npos;
}

Layout chooseLayout(std::string_view baseFolder) {
  return containsWord(baseFolder, "Orbelanta") ? Layout::PerUserLayout : Layout::SharedLayout;
}

std::string readUserId(std::string_view firstArgument) {
  // The id becomes part of a file name, where these characters could lead to another folder, so
  // such an argument counts as empty. Blanks are kept.
  if (firstArgument.find_first_of("\\/:") != std::string_view::npos) return "";
  return std::string(firstArgument);
}

FileLocations locateFiles(Layout layout, std::string_view userId, const PathStyle& style) {
  // The user id plays no part in this layout.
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
