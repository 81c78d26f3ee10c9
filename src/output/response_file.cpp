#include "src/output/response_file.h"

#include "src/base/failure.h"
#include "src/platform/files.h"
#include "src/platform/process.h"

namespace plomir {

void resetResponseFile(const std::string& responseFile) {
  platform::FileHandle file;
  if (file.open(responseFile, platform::FileAccess::RewriteSharingNothing) !=
          platform::OpenResult::Opened ||
      !file.close())
    throw RunFailure(FailureKind::ResponseReset, responseFile, file.lastError(),
                     "Unable to create file \"" + responseFile + "\"");
}

void writeResponseFile(const std::string& responseFile, std::span<const std::string_view> answer) {
  platform::FileHandle file;
  platform::OpenResult opened =
      file.open(responseFile, platform::FileAccess::RewriteLettingOthersRead);
  if (opened != platform::OpenResult::Opened)
    throw RunFailure(FailureKind::ResponseWrite, responseFile, file.lastError(),
                     opened == platform::OpenResult::Busy
                         ? "Access denied"
                         : platform::systemErrorText(file.lastError()));
  bool written = true;
  for (std::string_view piece : answer) written = written && file.writeAll(piece);
  if (!written || !file.writeAll("\r\n") || !file.close())
    throw RunFailure(FailureKind::ResponseWrite, responseFile, file.lastError(),
                     platform::systemErrorText(file.lastError()));
}

}  // namespace plomir
