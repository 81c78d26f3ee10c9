// plomir-relay: relays one command from the command file to its server and the answer back.
// It shows nothing and prints nothing; its exit status is 0 after every foreseen end and 217
// after any other failure.

#include <memory>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/regional.h"
#include "platform/socket.h"
#include "relay/run.h"

namespace {

constexpr int UnhandledFailureStatus = 217;

}  // namespace

int main(int argc, char** argv) {
  try {
    using namespace plomir;
    if (!platform::startSystemLibraries()) return UnhandledFailureStatus;
    // The run, and a connection it leaves open, last until the process ends.
    static std::unique_ptr<RelayRun> run;
    run = std::make_unique<RelayRun>(RunWorld{
        .workingFolder = platform::currentFolder(),
        .firstArgument = platform::firstArgument(argc, argv),
        .clock = platform::systemClock(),
        .stampSettings = loadStampSettings(platform::readRegionalItems()),
        .paths = PathStyle{platform::pathSeparator(), platform::driveRoot()},
        .network = platform::systemNetwork(),
        .timings = ExchangeTimings{},
        .logWait = LogWait{},
    });
    run->perform();
    return 0;
  } catch (...) {
    return UnhandledFailureStatus;
  }
}
