// The system as a unit test sets it: what the test gives, and a record of every question asked,
// so a test can show what a program read (or did not). Paths are the test's real temporary
// folders: what a path is, its names, its bytes and the write probe ask the real file system
// unless the test says otherwise.
#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/base/failure.h"
#include "src/platform/files.h"
#include "src/platform/system.h"

namespace plomir::testing {

// Most answers come from the public fields, and the methods that call ask() first leave a record
// in `asked`. The path style, regional items, account name, service port, network and event source
// are answered without a record, so wasAsked() can't tell whether a program wanted them.
class FakeSystem final : public platform::System {
 public:
  // Without a network, the first call of network() throws.
  FakeSystem() = default;
  // Only the address of the network is kept, so it must outlive this object.
  FakeSystem(platform::Network& network, platform::PathStyle style)
      : paths(std::move(style)), network_(&network) {}

  std::optional<std::string> environmentVariable(std::string_view name) override {
    ask("environment", name);
    auto found = environment.find(std::string(name));
    if (found == environment.end()) return std::nullopt;
    return found->second;
  }
  platform::PolicyRead machinePolicy() override {
    ask("policy", "");
    return policy;
  }
  platform::WorkingFolder currentFolder() override {
    ask("working folder", "");
    return workingFolder;
  }
  platform::PathStyle pathStyle() override { return paths; }
  platform::BesideProgram fileBesideProgram(std::string_view name) override {
    ask("beside program", name);
    // The name is appended as it is: "/opt/app/" and "a.ini" give "/opt/app/a.ini", while a folder
    // without its last separator would run into the name. An unknown folder gives an empty path,
    // not the bare name.
    return {programFolder.empty() ? "" : programFolder + std::string(name)};
  }
  platform::TemporaryFolder temporaryFolder() override {
    ask("temporary folder", "");
    return temporary;
  }
  platform::RegionalItems regionalItems() override { return {}; }
  platform::PathKind pathKind(const std::string& path) override {
    ask("path kind", path);
    return platform::pathKind(path);
  }
  std::vector<std::string> namesIn(const std::string& folder) override {
    ask("names in", folder);
    // The same list answers for whatever folder is asked about.
    return names;
  }
  platform::FileBytes readWhole(const std::string& path, platform::Clock& clock,
                                platform::BusyWait wait) override {
    ask("read", path);
    // The real file is read, but with the caller's clock and wait, so a fake clock stays in charge
    // of the timing.
    return platform::thisSystem().readWhole(path, clock, wait);
  }
  bool canWriteIn(const std::string& folder) override {
    ask("can write in", folder);
    return writable(folder);
  }
  std::optional<std::string> accessListOf(const std::string& path) override {
    ask("access list", path);
    // Calling an empty std::function would throw, so an unset one is answered here as no access
    // list.
    return accessList ? accessList(path) : std::nullopt;
  }
  std::string accountSid() override {
    ask("account", "");
    return account;
  }
  std::string accountName() override { return accountShown; }
  std::optional<int> servicePort(const std::string& port) override {
    return platform::thisSystem().servicePort(port);
  }
  std::vector<std::string> lookupAll(const std::string& host, const std::string& port,
                                     platform::AddressFamily) override {
    ask("lookup", host + ":" + port);
    // The lookup is recorded and finds nothing, so no name server is asked.
    return {};
  }
  platform::Network& network() override {
    // A logic_error, not a RunFailure: failureOf() lets it through, so a test that forgot its
    // network fails instead of seeming to catch a failure of the program.
    if (network_ == nullptr) throw std::logic_error("this test gave no network");
    return *network_;
  }
  platform::TlsClient& tls() override {
    // Recorded before the throw, so wasAsked("tls") is true even when the test gave no client.
    ask("tls", "");
    if (!tlsClient) throw RunFailure(FailureKind::TlsSetup, "", 0, "no TLS in this test");
    return tlsClient();
  }
  platform::EventSourceFile eventSource() override { return eventSourceFile; }

  // Whether `what` was asked about `about` (any, when empty).
  bool wasAsked(std::string_view what, std::string_view about = "") const {
    // The subject must be equal, not just contained. Since an empty `about` matches any subject,
    // this can't single out a question whose own subject was empty.
    for (const auto& [question, subject] : asked)
      if (question == what && (about.empty() || subject == about)) return true;
    return false;
  }

  std::map<std::string, std::string> environment;
  platform::PolicyRead policy;
  platform::WorkingFolder workingFolder;
  platform::PathStyle paths;
  std::string programFolder;  // ending in its separator; empty: unknown
  platform::TemporaryFolder temporary;
  std::vector<std::string> names;
  // Every folder counts as writable until a test puts its own function here.
  std::function<bool(const std::string&)> writable = [](const std::string&) { return true; };
  std::function<std::optional<std::string>(const std::string&)> accessList;
  std::string account = "S-1-22-1-1000";
  std::string accountShown;
  std::function<platform::TlsClient&()> tlsClient;
  platform::EventSourceFile eventSourceFile = {false, std::nullopt};
  // Kept in the order of asking, repeats included, so a test can also check order and number.
  std::vector<std::pair<std::string, std::string>> asked;

 private:
  void ask(std::string_view what, std::string_view about) {
    // Copies are stored because the views may point to strings that end with the call.
    asked.emplace_back(std::string(what), std::string(about));
  }
  platform::Network* network_ = nullptr;
};

}  // namespace plomir::testing
