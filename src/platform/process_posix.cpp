#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "src/base/failure.h"
#include "src/base/options.h"
#include "src/platform/process.h"

namespace plomir::platform {

WorkingFolder currentFolder() {
  std::string folder(4096, '\0');
  while (::getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE)
      throw RunFailure(FailureKind::WorkingFolder, "", errno, "The working folder cannot be read");
    folder.resize(folder.size() * 2);
  }
  folder.resize(folder.find('\0'));
  return {folder, ""};
}

Argument userIdArgument(int argc, char** argv) {
  return {argc > 1 ? std::string(argv[1]) : ""};
}

long processId() {
  return static_cast<long>(::getpid());
}

TemporaryFolder temporaryFolder() {
  std::string folder = environmentVariable("TMPDIR").value_or("");
  if (folder.empty()) folder = "/tmp";
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return {folder};
}

LeadBytes codePageLeadBytes() {
  return {};
}

char pathSeparator() {
  return '/';
}

std::string driveRoot() {
  std::optional<std::string> chosen = environmentVariable(options::DriveRoot.name);
  std::string root = chosen && !chosen->empty() ? *chosen : std::string("/");
  root.erase(root.find_last_not_of('/') + 1);
  return root;
}

std::optional<std::string> environmentVariable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

BesideProgram fileBesideProgram(std::string_view name) {
  std::string program(4096, '\0');
  ssize_t length = ::readlink("/proc/self/exe", program.data(), program.size());
  // No /proc (a chroot, say) or a longer path: the folder is unknown, so there is no file.
  if (length <= 0 || static_cast<std::size_t>(length) == program.size()) return {};
  program.resize(static_cast<std::size_t>(length));
  return {program.substr(0, program.rfind('/') + 1) + std::string(name)};
}

std::string pathFromEnvironment(std::string_view text) {
  return std::string(text);
}

std::string systemErrorText(int code) {
  char buffer[256];
  // The GNU form returns the text, which may or may not be in the buffer.
  return ::strerror_r(code, buffer, sizeof buffer);
}

bool prepareProcess(int) {
  // A write past the process's file-size limit then fails with EFBIG, which the write steps
  // report, instead of killing the relay by the signal. The relay maps no files, so no signal
  // is lost for a mapped write. A write to a peer that has gone fails with EPIPE instead of
  // ending the process, whatever library writes it.
  return std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR && std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
}

}  // namespace plomir::platform
