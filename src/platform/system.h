// Everything the relay and plomir-check read from the system, behind one interface: each
// program's entry makes the real one once and hands it down; the tests hand a fake that records
// what was asked (tests/support/fake_system.h). Nothing above this layer reads the system
// around it. Not here: the files a run reads and writes (files.h), the clock (clock.h), the
// event log's writes (event_log.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/platform/busy_file.h"
#include "src/platform/clock.h"
#include "src/platform/event_log.h"
#include "src/platform/policy.h"
#include "src/platform/process.h"
#include "src/platform/regional.h"
#include "src/platform/socket.h"
#include "src/platform/tls.h"

namespace plomir::platform {

// A file read whole, as the settings file is.
struct FileBytes {
  OpenResult result = OpenResult::Failed;  // Busy: another program held it throughout the wait
  std::string bytes = {};                  // when read
  std::string failure = {};                // openFailureText's, when not read
};

class System {
 public:
  virtual ~System() = default;

  // The variable's value without a lossy conversion (UTF-8 on Windows); none when unset.
  virtual std::optional<std::string> environmentVariable(std::string_view name) = 0;
  // The machine policy (policy.h); read once per program.
  virtual PolicyRead machinePolicy() = 0;
  // The working folder; throws a RunFailure when the system cannot give it.
  virtual WorkingFolder currentFolder() = 0;
  // The separator, what stands for "C:" and the code page's lead bytes.
  virtual PathStyle pathStyle() = 0;
  // A file in this program's own folder.
  virtual BesideProgram fileBesideProgram(std::string_view name) = 0;
  // The temporary folder (process.h); read only when a trace may go there.
  virtual TemporaryFolder temporaryFolder() = 0;
  // The user's regional items for the start stamp.
  virtual RegionalItems regionalItems() = 0;

  // What a path is, following links; never opens it.
  virtual PathKind pathKind(const std::string& path) = 0;
  // The names in a folder; none when it cannot be listed.
  virtual std::vector<std::string> namesIn(const std::string& folder) = 0;
  // A settings file's bytes, opened letting others read it, waiting `wait` while another program
  // holds it.
  virtual FileBytes readWhole(const std::string& path, Clock& clock, BusyWait wait) = 0;
  // Whether this account may make a file in `folder`: makes a probe file and removes it.
  virtual bool canWriteIn(const std::string& folder) = 0;

  // Who owns a file or folder and who else may use it, as SDDL; none when the system says
  // nothing (no such path, a volume without lists, Linux without a stat).
  virtual std::optional<std::string> accessListOf(const std::string& path) = 0;
  // The running account as SDDL names it ("S-1-5-21-…", or Linux's "S-1-22-1-UID"); empty when
  // it cannot be read.
  virtual std::string accountSid() = 0;
  // The running account's name as a person reads it; empty when unknown.
  virtual std::string accountName() = 0;

  // The system's reading of a port text, as the connect reads it; none when it reads no port.
  virtual std::optional<int> servicePort(const std::string& port) = 0;
  // Every address a lookup of `host` gives in `family`, as text; none when it fails.
  virtual std::vector<std::string> lookupAll(const std::string& host, const std::string& port,
                                             AddressFamily family) = 0;
  // The network the run connects through.
  virtual Network& network() = 0;
  // The system's TLS, set up on first use; throws a RunFailure (TlsSetup) when it cannot be.
  virtual TlsClient& tls() = 0;
  // The Event Log source's registration.
  virtual EventSourceFile eventSource() = 0;
};

// This machine's, for a program's entry to make once.
System& thisSystem();

}  // namespace plomir::platform
