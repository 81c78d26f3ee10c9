// plomir-relay: relays one command from the command file to its server and the answer back.
// It shows nothing and prints nothing; its exit statuses are those of exit_status.h.

#include <memory>
#include <optional>

#include "src/base/failure.h"
#include "src/output/exit_status.h"
#include "src/output/trace.h"
#include "src/platform/process.h"
#include "src/platform/system.h"
#include "src/relay/run.h"

int main(int argc, char** argv) {
  try {
    using namespace plomir;
    bool prepared = platform::prepareProcess(UnhandledFailureStatus);
    platform::System& system = platform::thisSystem();
    platform::Clock& clock = platform::systemClock();
    // Read once: a file changed during the run changes nothing of it.
    static Settings settings = readSettings(system, settingsPlace(system), clock);
    // Static, not local: on a failure the exception leaves this block, and a local run would
    // close a connection that the relay leaves open until the process ends (docs/design.md).
    static Trace trace(traceWanted(settings), platform::processId(), clock);
    static std::unique_ptr<RelayRun> run;
    // A start that fails is traced by the run all the same, now that the trace exists.
    std::optional<RunFailure> startFailure;
    platform::WorkingFolder working;
    if (!prepared)
      startFailure =
          RunFailure(FailureKind::SystemLibraries, "", 0, "The process cannot be prepared");
    try {
      if (prepared) working = system.currentFolder();
    } catch (const RunFailure& failure) {
      startFailure = failure;
    }
    run = std::make_unique<RelayRun>(RunWorld{
        .system = system,
        .workingFolder = working.used,
        .userId = platform::userIdArgument(argc, argv),
        .clock = clock,
        .stampSettings = loadStampSettings(system.regionalItems()),
        .trace = trace,
        .settings = settings,
        .startFailure = startFailure,
        .writeEvent =
            [](const EventEntry& entry) {
              return platform::writeEvent(entry.id, entry.level == EventLevel::Error,
                                          entry.category, entry.strings);
            },
        .traceFacts = {.workingFolderAsGiven = working.asGiven,
                       .temporaryFolder =
                           trace.on() ? system.temporaryFolder() : platform::TemporaryFolder{},
                       .version = PLOMIR_VERSION},
    });
    return run->exitStatus(run->perform());
  } catch (...) {
    return plomir::UnhandledFailureStatus;
  }
}
