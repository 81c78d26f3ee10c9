#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "platform/process.h"

namespace plomir::platform {

std::string currentFolder() {
  std::string folder(4096, '\0');
  while (::getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE) throw std::runtime_error("The working folder cannot be read");
    folder.resize(folder.size() * 2);
  }
  folder.resize(folder.find('\0'));
  return folder;
}

std::string firstArgument(int argc, char** argv) {
  return argc > 1 ? std::string(argv[1]) : "";
}

char pathSeparator() {
  return '/';
}

std::string driveRoot() {
  const char* chosen = std::getenv("PLOMIR_DRIVE_ROOT");
  std::string root = chosen != nullptr && *chosen != '\0' ? chosen : "/";
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

bool startSystemLibraries() {
  return true;
}

}  // namespace plomir::platform
