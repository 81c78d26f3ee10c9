#include "src/output/response_file.h"

#include "src/base/failure.h"
#include "src/platform/files.h"
#include "src/platform/process.h"

namespace plomir {

std::int64_t resetResponseFile(const std::string& responseFile, platform::Clock& clock,
                               BusyWait wait) {
  platform::FileHandle file;
  BusyOpen opened =
      openWhenFree(file, responseFile, platform::FileAccess::RewriteSharingNothing, clock, wait);
  if (opened.result != platform::OpenResult::Opened || !file.close())
    throw RunFailure(FailureKind::ResponseReset, responseFile, file.lastError(),
                     "Unable to create file \"" + responseFile + "\"", opened.waitedMs);
  return opened.waitedMs;
}

std::int64_t writeResponseFile(const std::string& responseFile,
                               std::span<const std::string_view> answer, platform::Clock& clock,
                               BusyWait wait) {
  platform::FileHandle file;
  BusyOpen opened =
      openWhenFree(file, responseFile, platform::FileAccess::RewriteLettingOthersRead, clock, wait);
  if (opened.result != platform::OpenResult::Opened)
    throw RunFailure(FailureKind::ResponseWrite, responseFile, file.lastError(),
                     opened.result == platform::OpenResult::Busy
                         ? "Access denied"
                         : platform::systemErrorText(file.lastError()),
                     opened.waitedMs);
  bool written = true;
  for (std::string_view piece : answer) written = written && file.writeAll(piece);
  if (!written || !file.writeAll("\r\n") || !file.close())
    throw RunFailure(FailureKind::ResponseWrite, responseFile, file.lastError(),
                     platform::systemErrorText(file.lastError()), opened.waitedMs);
  return opened.waitedMs;
}

}  // namespace plomir
