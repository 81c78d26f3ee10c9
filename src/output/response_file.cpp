#include "output/response_file.h"

#include <stdexcept>

#include "platform/files.h"

namespace plomir {

void resetResponseFile(const std::string& responseFile) {
  platform::FileHandle file;
  if (file.open(responseFile, platform::FileAccess::RewriteSharingNothing) !=
      platform::OpenResult::Opened)
    throw std::runtime_error("Unable to create file \"" + responseFile + "\"");
  if (!file.close()) throw std::runtime_error("Unable to create file \"" + responseFile + "\"");
}

void writeResponseFile(const std::string& responseFile, const std::string& answer) {
  platform::FileHandle file;
  if (file.open(responseFile, platform::FileAccess::RewriteLettingOthersRead) !=
      platform::OpenResult::Opened)
    throw std::runtime_error("Access denied");
  if (!file.writeAll(answer) || !file.writeAll("\r\n") || !file.close())
    throw std::runtime_error("Disk Full");
}

}  // namespace plomir
