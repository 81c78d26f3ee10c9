/*
 * Empties the response file before the exchange and later writes the answer into it. Both steps
 * open the file through openWhenFree, turn each bad result into a RunFailure of their own kind,
 * and report the time waited through stepOf. ForeignOwner is tested before the general failure
 * because its message also tells how far the run had got.
 */
#include "src/output/response_file.h"

#include <optional>

#include "src/base/failure.h"
#include "src/platform/files.h"
#include "src/platform/process.h"

namespace plomir {

namespace {

ResponseStep stepOf(const platform::BusyOpen& opened, const platform::FileHandle& file,
                    const platform::PrivateFile* only) {
  // An empty owner matters only when a private file was asked for; without `only` the flag stays
  // false.
  return {opened.waitedMs, only != nullptr && file.owner().empty()};
}

}  // namespace

ResponseStep resetResponseFile(const std::string& responseFile, platform::Clock& clock,
                               platform::BusyWait wait, const platform::PrivateFile* only) {
  platform::FileHandle file;
  platform::BusyOpen opened = platform::openWhenFree(
      file, responseFile, platform::FileAccess::RewriteSharingNothing, clock, wait, only);
  if (opened.result == platform::OpenResult::ForeignOwner)
    throw fileOwnerFailure(responseFile, file.owner(),
                           "the greeting was read and no command was sent");
  // close is tried only after a successful open, and its failure counts as a failed reset.
  if (opened.result != platform::OpenResult::Opened || !file.close())
    throw RunFailure(
        FailureKind::ResponseReset, responseFile, file.lastError(),
        platform::openFailureText(file, "Unable to create file \"" + responseFile + "\""),
        opened.waitedMs);
  return stepOf(opened, file, only);
}

ResponseStep writeResponseFile(const std::string& responseFile,
                               std::span<const std::string_view> answer, platform::Clock& clock,
                               platform::BusyWait wait, const platform::PrivateFile* only) {
  // The reset closed the file to others; a file made anew since gets the list as it is made.
  std::optional<platform::PrivateFile> checked;
  // The change is made on a copy because the caller's PrivateFile is const and may serve other
  // calls. Without `only`, `checked` stays empty and the open gets a null pointer.
  if (only != nullptr) {
    checked = *only;
    checked->closeExisting = false;
  }
  platform::FileHandle file;
  platform::BusyOpen opened =
      platform::openWhenFree(file, responseFile, platform::FileAccess::RewriteLettingOthersRead,
                             clock, wait, checked ? &*checked : nullptr);
  if (opened.result == platform::OpenResult::ForeignOwner)
    throw fileOwnerFailure(responseFile, file.owner(),
                           "the command was sent and the answer was not written");
  if (opened.result != platform::OpenResult::Opened)
    throw RunFailure(FailureKind::ResponseWrite, responseFile, file.lastError(),
                     opened.result == platform::OpenResult::Busy ? "Access denied"
                                                                 : platform::openFailureText(file),
                     opened.waitedMs);
  bool written = true;
  // After the first piece that fails, the && skips the rest, so no later piece lands behind a gap
  // and no further write is tried before lastError is read.
  for (std::string_view piece : answer) written = written && file.writeAll(piece);
  // The line end is written even when the answer has no pieces or is empty. The step counts as
  // done only once close has succeeded too.
  if (!written || !file.writeAll("\r\n") || !file.close())
    throw RunFailure(FailureKind::ResponseWrite, responseFile, file.lastError(),
                     platform::systemErrorText(file.lastError()), opened.waitedMs);
  return stepOf(opened, file, only);
}

}  // namespace plomir
