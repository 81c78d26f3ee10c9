// The conversation with the command server: greeting, command, pause, answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/exchange/message.h"
#include "src/exchange/protocol.h"
#include "src/exchange/tls_policy.h"
#include "src/platform/clock.h"
#include "src/platform/socket.h"
#include "src/platform/tls.h"

namespace plomir {

struct ExchangeTimings {
  int greetingTimeoutMs = GreetingTimeoutMs;
  int answerPauseMs = AnswerPauseMs;
  int answerTimeoutMs = AnswerTimeoutMs;
  int sendNoProgressMs = SendNoProgressMs;
  int connectTimeoutMs = 0;  // 0: the system's own time
  // A bound on the whole greeting, however the server dribbles it: plomir-check's; 0 for the
  // relay, whose wait restarts with every byte.
  int greetingTotalMs = 0;
  // Go on as soon as reading the answer has stopped, instead of at the end of the pause.
  bool earlyAnswer = false;
  bool operator==(const ExchangeTimings&) const = default;
};

// TLS to the server: the settings, and the system's TLS (needed only when they switch it on).
struct ExchangeTls {
  TlsSettings settings;
  platform::TlsClient* client = nullptr;
  // Offered when the server asks; found usable before the connection.
  std::optional<platform::ClientCertificateChoice> clientCertificate = {};
};

struct TlsReport {
  TlsMode mode = TlsMode::Off;
  TlsResult result = TlsResult::HandshakeFailed;
  platform::TlsHandshake handshake;  // what the system reported; its stream moved on
};

struct ExchangeLimits {
  std::size_t messageCap = MessageCap;
};

// Why reading a message stopped.
enum class ReadEnd { Complete, Closed, Reset, TimedOut, TooLong, Failed, NotConnected };

// The word the trace and plomir-check use for it.
constexpr std::string_view wordOf(ReadEnd end) {
  switch (end) {
    case ReadEnd::Complete:
      return "end-byte";
    case ReadEnd::Closed:
      return "closed";
    case ReadEnd::Reset:
      return "reset";
    case ReadEnd::TimedOut:
      return "timed-out";
    case ReadEnd::TooLong:
      return "too-long";
    case ReadEnd::Failed:
      return "failed";
    case ReadEnd::NotConnected:
      break;
  }
  return "not-connected";
}

struct ReadReport {
  ReadEnd end = ReadEnd::NotConnected;
  int systemCode = 0;  // for Reset and Failed
  std::size_t bytesDuringPause = 0;
  std::size_t bytesAfterPause = 0;
  std::int64_t endByteAtMs = -1;  // from the start of the read; -1 when it never came
};

struct Greeting {
  Message text;
  bool accepted = false;
  platform::ConnectReport connect;
  std::int64_t connectMs = 0;
  std::optional<TlsReport> tls;  // when TLS is on and the connect succeeded
  ReadReport read;
};

// The greeting's size: a greeting that never ended is dropped, but how many bytes came of it
// tells support it was there.
inline std::size_t greetingSize(const Greeting& greeting) {
  return greeting.read.end == ReadEnd::Complete
             ? greeting.text.size()
             : greeting.read.bytesDuringPause + greeting.read.bytesAfterPause;
}

struct Answer {
  Message text;                  // empty when no answer came
  std::size_t commandBytes = 0;  // the command with its trailer
  platform::SendReport send;     // Failed with no code when there was no connection
  ReadReport read;
};

// Told of each step as it ends, so that a record of the run can carry each step's own moment;
// the exchange itself keeps no record.
class ExchangeSteps {
 public:
  virtual ~ExchangeSteps() = default;
  virtual void lookedUp(const platform::ConnectReport&) {}
  virtual void connected(const platform::ConnectReport&, std::int64_t /*ms*/) {}
  virtual void secured(const TlsReport&) {}
  // After a connect that succeeded, also when TLS then refused the server (nothing read).
  virtual void greeted(const Greeting&) {}
  virtual void sent(std::size_t /*commandBytes*/, const platform::SendReport&) {}
  virtual void received(const ReadReport&) {}
};

class ServerExchange {
 public:
  ServerExchange(platform::Network& network, platform::Clock& clock, ExchangeTimings timings,
                 ExchangeLimits limits = {}, ExchangeTls tls = {}, ExchangeSteps* steps = nullptr);

  // Connects, with TLS verifies the server, and reads the greeting up to its first end byte;
  // each wait for more bytes (handshake bytes included) may last the greeting time-out. Never
  // fails: a failure gives an empty greeting, which is not accepted.
  Greeting openSession(const std::string& host, const std::string& port);

  // Sends the command with its trailer and takes in the answer from the moment the send ended
  // (all sent, failed, or no progress for sendNoProgressMs): until its end byte, a close, the
  // cap, or the answer time-out after the later of the pause's end and the last bytes. Returns
  // no sooner than the pause's end unless timings.earlyAnswer.
  Answer sendAndAwait(std::string_view command);

  void closeSession();

  // What followed the last message's end byte.
  const std::string& pendingBytes() const { return pendingBytes_; }

 private:
  struct Wait {
    std::int64_t quietUntil;  // bytes before this moment came during the pause
    int waitMs;               // how long to wait after quietUntil or the last bytes
    std::int64_t endsBy = 0;  // a moment the wait never passes; 0: none
  };
  ReadReport readMessage(MessageReader& reader, std::int64_t start, Wait wait);
  // Replaces the plain connection by a verified TLS one; closes it when the server fails.
  TlsReport secure(const std::string& host, const platform::ConnectReport& connect);

  platform::Network& network_;
  platform::Clock& clock_;
  ExchangeTimings timings_;
  ExchangeLimits limits_;
  ExchangeTls tls_;
  ExchangeSteps& steps_;
  std::unique_ptr<platform::Stream> connection_;
  std::string pendingBytes_;
};

}  // namespace plomir
