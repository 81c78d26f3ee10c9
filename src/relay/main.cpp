// plomir-relay: relays one command from the command file to its server and the answer back.
// It shows nothing and prints nothing; its exit status is 0 after every foreseen end and 217
// after any other failure.

#include <memory>

#include "src/output/trace.h"
#include "src/platform/clock.h"
#include "src/platform/failure.h"
#include "src/platform/process.h"
#include "src/platform/regional.h"
#include "src/platform/socket.h"
#include "src/relay/run.h"

namespace {

constexpr int UnhandledFailureStatus = 217;

bool switchedOn(const char* option) {
  return plomir::platform::environmentVariable(option) == "1";
}

}  // namespace

int main(int argc, char** argv) {
  try {
    using namespace plomir;
    if (!platform::prepareProcess())
      throw RunFailure(FailureKind::SystemLibraries, "", 0, "The process cannot be prepared");
    // Static, not local: on a failure the exception leaves this block, and a local run would
    // close a connection that the relay leaves open until the process ends.
    static Trace trace(switchedOn("PLOMIR_TRACE"), platform::processId(), platform::systemClock());
    static std::unique_ptr<RelayRun> run;
    platform::WorkingFolder working = platform::currentFolder();
    platform::UserIdArgument user = platform::userIdArgument(argc, argv);
    run = std::make_unique<RelayRun>(RunWorld{
        .workingFolder = working.used,
        .userIdArgument = user.bytes,
        .userIdUnrepresentable = user.unrepresentable,
        .clock = platform::systemClock(),
        .stampSettings = loadStampSettings(platform::readRegionalItems()),
        .paths = PathStyle{platform::pathSeparator(), platform::driveRoot(),
                           platform::codePageLeadBytes()},
        .network = platform::systemNetwork(),
        .timings = ExchangeTimings{.earlyAnswer = switchedOn("PLOMIR_EARLY_ANSWER")},
        .logWait = LogWait{},
        .trace = trace,
        .workingFolderAsGiven = working.asGiven,
        .temporaryFolder = trace.on() ? platform::temporaryFolder() : "",
        .version = PLOMIR_VERSION,
    });
    run->perform();
    return 0;
  } catch (...) {
    return UnhandledFailureStatus;
  }
}
