// A command server that speaks the relay's conversation on a loopback port, and can
// misbehave in each of the ways a real server can.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/platform/socket.h"
#include "tools/testserver/listener.h"
#include "tools/testserver/tls_server.h"

namespace plomir::testserver {

// Each mode is named like its plomir-testserver flag.
enum class GreetingMode {
  Normal,                  // the greeting, then 0x03
  SilentGreeting,          // nothing at all
  GreetingWithoutEnd,      // the greeting without 0x03, then silence
  CloseBeforeGreetingEnd,  // the greeting without 0x03, then close
};

enum class AnswerMode {
  Normal,                // the answer (in pieces if asked), then 0x03
  NoAnswer,              // nothing; the connection stays open until the client goes
  CloseBeforeAnswerEnd,  // the answer without 0x03, then close
  ResetDuringAnswer,     // half the answer, then a reset
  ResetAfterAnswer,      // the whole answer and its 0x03, then a reset
  AnswerWithGreeting,    // the answer and its 0x03 go out right after the greeting, in one burst
  Flood,                 // bytes without 0x03, for as long as the client reads them
  CloseBeforeCommand,    // close right after the greeting, before the command arrives
  NeverRead,             // like AnswerWithGreeting, then never reads: the client's send stalls
};

struct ServerScript {
  std::string greeting = "Conectado";
  GreetingMode greetingMode = GreetingMode::Normal;
  std::string answer = "OK";
  AnswerMode answerMode = AnswerMode::Normal;
  int answerPieces = 1;
  int pieceGapMs = 0;
  // Speak TLS with this certificate (Linux only); every mode works inside it.
  std::optional<TlsServerSettings> tls;
  // Called when a client has connected, before the greeting.
  std::function<void()> onConnect;
  // Called with each command (trailer removed) before anything is answered.
  std::function<void(const std::string&)> onCommand;
};

// An answer of `size` bytes that holds no 0x03.
std::string patternAnswer(std::size_t size);

class TestServer {
 public:
  explicit TestServer(ServerScript script,
                      platform::AddressFamily family = platform::AddressFamily::IPv4,
                      std::uint16_t port = 0);

  std::uint16_t port() const { return listener_.port(); }
  // The TLS key's pin; empty without TLS.
  std::string keyPin() const { return tls_ ? tls_->keyPin() : ""; }

  // How clients are served: one after the other (the tests' order), or each on a thread of its
  // own, so that a client that holds its connection never keeps another waiting.
  enum class Clients { OneAfterAnother, AtOnce };

  // Serves clients; `connections` of 0 serves until stop().
  void serve(int connections, Clients clients = Clients::OneAfterAnother);
  void stop() { stopping_ = true; }

  std::vector<std::string> commands() const;
  // For each served connection, the milliseconds from the command's arrival to the client's
  // close; -1 where no command came or the server ended the connection itself.
  std::vector<long long> closeDelaysMs() const;

 private:
  // The TLS handshake, when there is TLS, and the conversation.
  void serveClient(Client& client);
  void serveOne(Client& client);
  void answer(Client& client);
  // False when the conversation ends here.
  bool greet(platform::Stream& client);
  bool readCommand(platform::Stream& client);
  // True when the client closed.
  bool waitForClose(platform::Stream& client);

  ServerScript script_;
  Listener listener_;
  std::unique_ptr<TlsServer> tls_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> commands_;
  std::vector<long long> closeDelaysMs_;
};

}  // namespace plomir::testserver
