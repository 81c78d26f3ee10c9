#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "src/platform/failure.h"
#include "src/platform/process.h"

namespace plomir::platform {

std::string currentFolder() {
  std::string folder(4096, '\0');
  while (::getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE)
      throw RunFailure(FailureKind::WorkingFolder, "", errno, "The working folder cannot be read");
    folder.resize(folder.size() * 2);
  }
  folder.resize(folder.find('\0'));
  return folder;
}

std::string userIdArgument(int argc, char** argv) {
  return argc > 1 ? std::string(argv[1]) : "";
}

char pathSeparator() {
  return '/';
}

std::string driveRoot() {
  std::optional<std::string> chosen = environmentVariable("PLOMIR_DRIVE_ROOT");
  std::string root = chosen && !chosen->empty() ? *chosen : std::string("/");
  root.erase(root.find_last_not_of('/') + 1);
  return root;
}

std::optional<std::string> environmentVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string systemErrorText(int code) {
  char buffer[256];
  // The GNU form returns the text, which may or may not be in the buffer.
  return ::strerror_r(code, buffer, sizeof buffer);
}

bool startProcess() {
  return true;
}

}  // namespace plomir::platform
