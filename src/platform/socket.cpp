#include "src/platform/socket.h"

#include <algorithm>

namespace plomir::platform {
namespace {

// Windows reports a reset to a select for writing only through the next send, so a wait for
// room never lasts longer than this: a reset during a stalled send ends it within a second.
constexpr std::int64_t WritableWaitSliceMs = 1000;

}  // namespace

SendReport sendAll(Stream& stream, std::string_view bytes, std::size_t pieceLimit, Clock& clock,
                   int noProgressMs) {
  SendReport report;
  std::int64_t lastProgressAt = clock.monotonicMs();
  while (!bytes.empty()) {
    std::ptrdiff_t taken = stream.sendSome(bytes.substr(0, std::min(bytes.size(), pieceLimit)));
    if (taken < 0) {
      report.end = taken == SendGaveUp ? SendEnd::TimedOut : SendEnd::Failed;
      report.systemCode = stream.lastSystemError();
      return report;
    }
    if (taken > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(taken));
      report.bytesSent += static_cast<std::size_t>(taken);
      lastProgressAt = clock.monotonicMs();
      continue;
    }
    std::int64_t deadline = lastProgressAt + noProgressMs;
    std::int64_t left = deadline - clock.monotonicMs();
    if (left > 0) stream.waitWritable(static_cast<int>(std::min(left, WritableWaitSliceMs)));
    // Judged before sending again: room that came too late must not restart the wait.
    if (clock.monotonicMs() >= deadline) {
      report.end = SendEnd::TimedOut;
      return report;
    }
  }
  report.end = SendEnd::Sent;
  return report;
}

ConnectEnd awaitConnect(PendingConnect& pending, Clock& clock, int timeoutMs, int& error) {
  std::int64_t deadline = clock.monotonicMs() + timeoutMs;
  // A wait may end early (a signal, a spurious wake-up); only the clock says the time is up.
  for (std::int64_t left = timeoutMs; left > 0; left = deadline - clock.monotonicMs())
    if (pending.wait(static_cast<int>(left), error))
      return error == 0 ? ConnectEnd::Connected : ConnectEnd::Failed;
  return ConnectEnd::TimedOut;
}

}  // namespace plomir::platform
