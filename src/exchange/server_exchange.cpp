/*
 * Holds a conversation with a server: openSession() connects, runs the TLS handshake if the
 * settings ask for it and reads the greeting; sendAndAwait() sends a command and reads the answer.
 * Both read through readMessage(), which keeps what follows an end byte in pendingBytes_, where
 * the next read begins. After a failed connect, a refused TLS server or closeSession(),
 * connection_ is null and a later send or read goes without it. Times come from the clock passed
 * in, and stages are told to steps_ as they end.
 */
#include "src/exchange/server_exchange.h"

#include <algorithm>
#include <limits>

#include "src/exchange/address_text.h"

namespace plomir {
namespace {

ReadEnd readEndOf(platform::ReceiveStatus status) {
  switch (status) {
    case platform::ReceiveStatus::Closed:
      return ReadEnd::Closed;
    case platform::ReceiveStatus::Reset:
      return ReadEnd::Reset;
    case platform::ReceiveStatus::TimedOut:
      return ReadEnd::TimedOut;
    case platform::ReceiveStatus::Received:
    case platform::ReceiveStatus::Failed:
      break;
  }
  return ReadEnd::Failed;
}

// For an exchange that nobody follows.
ExchangeSteps& unheardSteps() {
  // Shared by the exchanges built without steps; its methods do nothing, so steps_ can be a
  // reference and needs no null check.
  static ExchangeSteps unheard;
  return unheard;
}

}  // namespace

ServerExchange::ServerExchange(platform::Network& network, platform::Clock& clock,
                               ExchangeTimings timings, ExchangeLimits limits, ExchangeTls tls,
                               ExchangeSteps* steps)
    : network_(network),
      clock_(clock),
      timings_(timings),
      limits_(limits),
      tls_(std::move(tls)),
      steps_(steps != nullptr ? *steps : unheardSteps()) {}

Greeting ServerExchange::openSession(const std::string& host, const std::string& port) {
  Greeting greeting;
  std::int64_t before = clock_.monotonicMs();
  platform::Connection connection = network_.connect(
      host, port, addressFamiliesFor(host),
      {timings_.connectTimeoutMs, &clock_,
       [this](const platform::ConnectReport& report) { steps_.lookedUp(report); }});
  greeting.connectMs = clock_.monotonicMs() - before;
  connection_ = std::move(connection.stream);
  greeting.connect = std::move(connection.report);
  steps_.connected(greeting.connect, greeting.connectMs);
  // Bytes left from an earlier session must not be read as the start of this greeting.
  pendingBytes_.clear();
  if (!connection_) return greeting;
  if (tls_.settings.mode != TlsMode::Off) {
    greeting.tls = secure(host, greeting.connect);
    steps_.secured(*greeting.tls);
    // secure() has already dropped the connection here. The greeting stays unread and not
    // accepted, but is still reported.
    if (greeting.tls->result != TlsResult::Verified) {
      steps_.greeted(greeting);
      return greeting;
    }
  }
  std::int64_t start = clock_.monotonicMs();
  MessageReader reader(EndOfMessage, limits_.messageCap);
  std::int64_t endsBy = timings_.greetingTotalMs > 0 ? start + timings_.greetingTotalMs : 0;
  // The quiet moment is the start itself, so there is no pause: the first wait ends at start +
  // greetingTimeoutMs, and received bytes count as after the pause.
  greeting.read = readMessage(reader, start, {start, timings_.greetingTimeoutMs, endsBy});
  greeting.text = reader.takeMessage();
  greeting.accepted = greeting.text.contains(GreetingMarker);
  steps_.greeted(greeting);
  return greeting;
}

Answer ServerExchange::sendAndAwait(std::string_view command) {
  Answer answer;
  std::string bytes;
  bytes.reserve(command.size() + CommandTrailer.size());
  bytes.append(command).append(CommandTrailer);
  answer.commandBytes = bytes.size();
  if (connection_)
    answer.send =
        platform::sendAll(*connection_, bytes, PieceLimit, clock_, timings_.sendNoProgressMs);
  steps_.sent(answer.commandBytes, answer.send);
  // Taken after the send, so a slow send uses up none of the pause or the answer's wait.
  std::int64_t start = clock_.monotonicMs();
  std::int64_t pauseEnd = start + timings_.answerPauseMs;
  MessageReader reader(EndOfMessage, limits_.messageCap);
  answer.read = readMessage(reader, start, {pauseEnd, timings_.answerTimeoutMs});
  steps_.received(answer.read);
  answer.text = reader.takeMessage();
  // Reading began at once and only the return is held back. An answer complete after 300 ms of a
  // 6000 ms pause leaves 5700 ms to sleep.
  if (!timings_.earlyAnswer) clock_.sleepMs(pauseEnd - clock_.monotonicMs());
  return answer;
}

TlsReport ServerExchange::secure(const std::string& host, const platform::ConnectReport& connect) {
  TlsReport report;
  report.mode = tls_.settings.mode;
  TlsPeer peer{host, platform::numericHost(host).has_value(), connect.addressBytes, connect.zoned};
  platform::TlsClientRequest request{.serverName = peer.isAddress ? "" : sniName(host),
                                     .verifyChain = report.mode == TlsMode::Roots,
                                     .noProgressMs = timings_.greetingTimeoutMs,
                                     .totalMs = TlsHandshakeTotalMs,
                                     .sendNoProgressMs = timings_.sendNoProgressMs,
                                     .pieceLimit = PieceLimit,
                                     .clientCertificate = tls_.clientCertificate};
  // The handshake takes over the plain stream, so connection_ is null until the stream it hands
  // back is stored.
  report.handshake = tls_.client->handshake(std::move(connection_), request, clock_);
  connection_ = std::move(report.handshake.stream);
  report.result = tlsVerdict(report.handshake, report.mode, peer, tls_.settings.pins);
  // Without a connection, a later sendAndAwait() sends nothing to a server that was not verified.
  if (report.result != TlsResult::Verified) connection_.reset();
  return report;
}

void ServerExchange::closeSession() {
  if (connection_) connection_->finish();
  connection_.reset();
}

ReadReport ServerExchange::readMessage(MessageReader& reader, std::int64_t start, Wait wait) {
  ReadReport report;
  // Bytes left over from the last message count as read at the start.
  std::int64_t lastBytesAt = start;
  // Leftover bytes were here before the read began, so they count as during the pause. If they
  // already hold an end byte, the loop below is skipped and nothing is received.
  report.bytesDuringPause = pendingBytes_.size();
  MessageReader::State state = reader.add(pendingBytes_);
  pendingBytes_.clear();
  while (state == MessageReader::State::NeedMore) {
    if (!connection_) return report;
    // The wait runs from the later of the pause's end and the last bytes. With a pause of 6000 and
    // a wait of 50000, silence ends at 56000, while bytes at 7000 move that to 57000.
    std::int64_t deadline = std::max(wait.quietUntil, lastBytesAt) + wait.waitMs;
    if (wait.endsBy > 0) deadline = std::min(deadline, wait.endsBy);
    std::int64_t left = deadline - clock_.monotonicMs();
    if (left <= 0) {
      report.end = ReadEnd::TimedOut;
      return report;
    }
    // The time left is 64-bit and receive() takes an int, so a longer wait is cut to the largest
    // int and the loop goes round again.
    int waitMs = static_cast<int>(std::min<std::int64_t>(left, std::numeric_limits<int>::max()));
    platform::Received got = connection_->receive(reader.room(), waitMs);
    // Does not end the read by itself: the deadline is checked again at the top, so a wait that
    // returns early is simply resumed.
    if (got.status == platform::ReceiveStatus::TimedOut) continue;
    if (got.status != platform::ReceiveStatus::Received) {
      report.end = readEndOf(got.status);
      if (got.status != platform::ReceiveStatus::Closed)
        report.systemCode = connection_->lastSystemError();
      return report;
    }
    lastBytesAt = clock_.monotonicMs();
    (lastBytesAt < wait.quietUntil ? report.bytesDuringPause : report.bytesAfterPause) += got.bytes;
    state = reader.commit(got.bytes);
  }
  if (state == MessageReader::State::TooLong) {
    report.end = ReadEnd::TooLong;
    return report;
  }
  report.end = ReadEnd::Complete;
  // The moment of the receive that brought the end byte, or 0 when it was among the leftover
  // bytes.
  report.endByteAtMs = lastBytesAt - start;
  pendingBytes_ = reader.takeLeftover();
  return report;
}

}  // namespace plomir
