// The conversation with the command server: greeting, command, pause, answer.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/socket.h"

namespace plomir {

inline constexpr int GreetingTimeoutMs = 5000;
inline constexpr int AnswerPauseMs = 6000;
inline constexpr int AnswerTimeoutMs = 50000;
inline constexpr char EndOfMessage = '\x03';
inline constexpr std::string_view CommandTrailer = "\r\n.\r\n";
inline constexpr std::string_view GreetingMarker = "Conectado";
inline constexpr std::size_t PieceLimit = 65536;
// A message that grows past this without its end byte is dropped like a closed connection.
inline constexpr std::size_t MessageCap = std::size_t{256} << 20;

struct ExchangeTimings {
  int greetingTimeoutMs = GreetingTimeoutMs;
  int answerPauseMs = AnswerPauseMs;
  int answerTimeoutMs = AnswerTimeoutMs;
  std::size_t messageCap = MessageCap;
};

// Why the last step failed, beside the system's own codes; kept for a debugger, never shown.
enum ExchangeError : int {
  NoError = 0,
  NotConnected = -1001,
  TimedOut = -1002,
  ConnectionClosed = -1003,
  MessageTooLong = -1004,
};

struct Greeting {
  std::string text;
  bool accepted = false;
};

class ServerExchange {
 public:
  ServerExchange(platform::Network& network, ExchangeTimings timings);

  // Connects and reads the greeting up to its first end byte. Never fails: a failure gives
  // an empty greeting, which is not accepted.
  Greeting openSession(const std::string& host, const std::string& port);

  // Sends the command with its trailer, pauses, and reads the answer; empty when none came.
  std::string sendAndAwait(std::string_view command);

  void closeSession();

  void connectTo(const std::string& host, const std::string& port);

  // Collects bytes until `terminator` arrives; gives those before it and keeps the rest
  // pending. Each wait for more bytes may last timeoutMs.
  std::string receiveUntil(int timeoutMs, char terminator);

  void sendAll(std::string_view bytes);

  int lastError() const { return lastError_; }
  const std::string& pendingBytes() const { return pendingBytes_; }

 private:
  int systemError() const;

  platform::Network& network_;
  ExchangeTimings timings_;
  std::unique_ptr<platform::Stream> connection_;
  std::string pendingBytes_;
  int lastError_ = NoError;
};

}  // namespace plomir
