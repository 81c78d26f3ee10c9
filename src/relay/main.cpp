// plomir-relay: relays one command from the command file to its server and the answer back.
// It shows nothing and prints nothing; its exit status is 0 after every foreseen end and 217
// after any other failure.

#include <memory>

#include "src/platform/clock.h"
#include "src/platform/failure.h"
#include "src/platform/process.h"
#include "src/platform/regional.h"
#include "src/platform/socket.h"
#include "src/relay/run.h"

namespace {

constexpr int UnhandledFailureStatus = 217;

}  // namespace

int main(int argc, char** argv) {
  try {
    using namespace plomir;
    if (!platform::startProcess())
      throw RunFailure(FailureKind::SystemLibraries, "", 0, "The socket library cannot start");
    // Static, not local: on a failure the exception leaves this block, and a local run would
    // close a connection that the relay leaves open until the process ends.
    static std::unique_ptr<RelayRun> run;
    run = std::make_unique<RelayRun>(RunWorld{
        .workingFolder = platform::currentFolder(),
        .userIdArgument = platform::userIdArgument(argc, argv),
        .clock = platform::systemClock(),
        .stampSettings = loadStampSettings(platform::readRegionalItems()),
        .paths = PathStyle{platform::pathSeparator(), platform::driveRoot()},
        .network = platform::systemNetwork(),
        .timings = ExchangeTimings{.earlyAnswer =
                                       platform::environmentVariable("PLOMIR_EARLY_ANSWER") == "1"},
        .logWait = LogWait{},
    });
    run->perform();
    return 0;
  } catch (...) {
    return UnhandledFailureStatus;
  }
}
