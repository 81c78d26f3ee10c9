/*
 * Implements the System interface for the machine the program runs on. Nearly every method passes
 * straight to a free function of the platform layer; readWhole alone has steps of its own,
 * combining the wait for a busy file, the read and the failure text. The object keeps no data, so
 * one shared instance serves every caller.
 */
#include "src/platform/system.h"

#include "src/platform/access.h"
#include "src/platform/files.h"

namespace plomir::platform {
namespace {

// Each call goes to this system's half of the platform layer.
class ThisSystem final : public System {
 public:
  std::optional<std::string> environmentVariable(std::string_view name) override {
    // The platform:: prefix is needed: the bare name would find this method first and not the free
    // function.
    return platform::environmentVariable(name);
  }
  PolicyRead machinePolicy() override { return readMachinePolicy(); }
  WorkingFolder currentFolder() override { return platform::currentFolder(); }
  PathStyle pathStyle() override { return {pathSeparator(), driveRoot(), codePageLeadBytes()}; }
  BesideProgram fileBesideProgram(std::string_view name) override {
    return platform::fileBesideProgram(name);
  }
  TemporaryFolder temporaryFolder() override { return platform::temporaryFolder(); }
  RegionalItems regionalItems() override { return readRegionalItems(); }
  PathKind pathKind(const std::string& path) override { return platform::pathKind(path); }
  std::vector<std::string> namesIn(const std::string& folder) override {
    return platform::namesIn(folder);
  }
  // The result is Opened only if both the open and the read to the end succeeded; callers should
  // check it before they use the bytes.
  FileBytes readWhole(const std::string& path, Clock& clock, BusyWait wait) override {
    FileHandle handle;
    FileBytes read{
        openWhenFree(handle, path, FileAccess::ReadLettingOthersRead, clock, wait).result};
    if (read.result == OpenResult::Opened) read.bytes = handle.readToEnd();
    // An open file can still fail while being read, which shows only in the handle's last error.
    // That case becomes Failed, while a result such as Busy from the open is kept. The text is
    // taken from the handle, so it must be made before the handle goes out of scope.
    if (read.result != OpenResult::Opened || handle.lastError() != 0) {
      if (read.result == OpenResult::Opened) read.result = OpenResult::Failed;
      read.failure = openFailureText(handle);
    }
    return read;
  }
  bool canWriteIn(const std::string& folder) override { return platform::canWriteIn(folder); }
  std::optional<std::string> accessListOf(const std::string& path) override {
    return platform::accessListOf(path);
  }
  std::string accountSid() override { return platform::accountSid(); }
  std::string accountName() override { return platform::accountName(); }
  std::optional<int> servicePort(const std::string& port) override {
    return platform::servicePort(port);
  }
  std::vector<std::string> lookupAll(const std::string& host, const std::string& port,
                                     AddressFamily family) override {
    return platform::lookupAll(host, port, family);
  }
  Network& network() override { return systemNetwork(); }
  TlsClient& tls() override { return systemTls(); }
  EventSourceFile eventSource() override { return eventSourceFile(); }
};

}  // namespace

// The instance is made on the first call and lives until the program ends; callers hold a
// reference and never own it.
System& thisSystem() {
  static ThisSystem system;
  return system;
}

}  // namespace plomir::platform
