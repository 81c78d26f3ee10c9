/*
 * Records what stood in a file's place when an open is refused, and words it for the failure's
 * description.
 */
#include "src/platform/files.h"

#include "src/platform/process.h"

namespace plomir::platform {

bool FileHandle::refuse(FileType type) {
  if (native_ != -1) close();
  // Cleared after close, which sets error_ itself: the type alone tells of the refusal.
  error_ = 0;
  refused_ = type;
  return false;
}

std::string openFailureText(const FileHandle& file, const std::string& described) {
  std::string text = described.empty() ? systemErrorText(file.lastError()) : described;
  if (file.refusedType() != FileType::Regular)
    text += (described.empty() && file.lastError() == 0 ? std::string() : " ") + "(a " +
            std::string(wordOf(file.refusedType())) + " stands there, not a file)";
  return text;
}

}  // namespace plomir::platform
