// Every location a run uses: base folder, daily log, layout, command and response files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "src/platform/clock.h"
#include "src/platform/process.h"

namespace plomir {

using platform::PathStyle;

enum class Layout { PerUserLayout, SharedLayout };

struct LogLocation {
  std::string logFolder;
  std::string logFile;
  bool operator==(const LogLocation&) const = default;
};

struct FileLocations {
  std::string commandFile;
  std::string responseFile;
  bool operator==(const FileLocations&) const = default;
};

// Drops the last component of a path; a separator after a drive or another separator stays.
// `lead` marks the bytes that start a double-byte character, whose second byte may be 0x5C.
std::string lastSeparatorRule(std::string_view path, const platform::LeadBytes& lead = {});

// The working folder's parent: lastSeparatorRule applied to the working folder.
std::string deriveBaseFolder(std::string_view workingFolder, const platform::LeadBytes& lead = {});

// "ddmmyy".
std::string makeDateStamp(const platform::LocalTime& date);

// The log folder under the base folder, and the day's log file in it. Composes only.
LogLocation composeLogLocation(const std::string& baseFolder, const std::string& dateStamp,
                               char separator);

// The folders of the log folder that creating it may have to make, outermost first: not the
// drive, a network path's server and share, nor the root of a "\\?\UNC\" path.
std::vector<std::string> creatableFolders(std::string_view logFolder,
                                          const platform::LeadBytes& lead = {});

// The name of the day's trace file: "Plomir_" with the date stamp and ".trace".
std::string traceFileName(const std::string& dateStamp);

// A case-sensitive substring test, as the layout rule wants: does `word` stand anywhere in
// `text`. A match never starts on the second byte of a double-byte character.
bool containsWord(std::string_view text, std::string_view word,
                  const platform::LeadBytes& lead = {});

Layout chooseLayout(std::string_view baseFolder, const platform::LeadBytes& lead = {});

// The user identifier from the first argument. One that could lead out of the integration
// folder (it holds "\", "/" or ":", other than as a double-byte character's second byte)
// counts as missing.
std::string readUserId(std::string_view firstArgument, const platform::LeadBytes& lead = {});

FileLocations locateFiles(Layout layout, std::string_view userId, const PathStyle& style);

}  // namespace plomir
