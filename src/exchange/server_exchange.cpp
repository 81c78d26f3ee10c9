#include "exchange/server_exchange.h"

#include <algorithm>
#include <array>
#include <vector>

namespace plomir {
namespace {

using platform::AddressFamily;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isIPv4Text(std::string_view host) {
  int parts = 0;
  for (std::size_t start = 0; start <= host.size(); ++parts) {
    std::size_t end = std::min(host.find('.', start), host.size());
    std::string_view part = host.substr(start, end - start);
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), isDigit) ||
        std::stoi(std::string(part)) > 255)
      return false;
    start = end + 1;
  }
  return parts == 4;
}

// Hexadecimal groups separated by colons, possibly ending in a dotted IPv4 part or a zone.
bool isIPv6Text(std::string_view host) {
  host = host.substr(0, host.find('%'));
  return host.find(':') != std::string_view::npos &&
         std::all_of(host.begin(), host.end(),
                     [](char c) { return isHexDigit(c) || c == ':' || c == '.'; });
}

constexpr std::array<AddressFamily, 1> OnlyIPv4{AddressFamily::IPv4};
constexpr std::array<AddressFamily, 1> OnlyIPv6{AddressFamily::IPv6};
constexpr std::array<AddressFamily, 2> IPv4ThenIPv6{AddressFamily::IPv4, AddressFamily::IPv6};

std::span<const AddressFamily> familiesFor(std::string_view host) {
  if (isIPv4Text(host)) return OnlyIPv4;
  if (isIPv6Text(host)) return OnlyIPv6;
  return IPv4ThenIPv6;
}

}  // namespace

ServerExchange::ServerExchange(platform::Network& network, ExchangeTimings timings)
    : network_(network), timings_(timings) {}

Greeting ServerExchange::openSession(const std::string& host, const std::string& port) {
  connectTo(host, port);
  Greeting greeting;
  greeting.text = receiveUntil(timings_.greetingTimeoutMs, EndOfMessage);
  greeting.accepted = greeting.text.find(GreetingMarker) != std::string::npos;
  return greeting;
}

std::string ServerExchange::sendAndAwait(std::string_view command) {
  std::string bytes;
  bytes.reserve(command.size() + CommandTrailer.size());
  bytes.append(command).append(CommandTrailer);
  sendAll(bytes);
  network_.sleepMs(timings_.answerPauseMs);
  return receiveUntil(timings_.answerTimeoutMs, EndOfMessage);
}

void ServerExchange::closeSession() {
  connection_.reset();
}

void ServerExchange::connectTo(const std::string& host, const std::string& port) {
  lastError_ = NoError;
  connection_ = network_.connect(host, port, familiesFor(host), lastError_);
  if (connection_) lastError_ = NoError;
  pendingBytes_.clear();
}

std::string ServerExchange::receiveUntil(int timeoutMs, char terminator) {
  lastError_ = NoError;
  std::string collected;
  // Address space for the longest message accepted, taken once: the system backs it with
  // memory only as bytes arrive, and the message is never copied to grow.
  collected.reserve(timings_.messageCap + PieceLimit);
  std::size_t searched = 0;
  for (;;) {
    if (!pendingBytes_.empty()) {
      collected.append(pendingBytes_);
      pendingBytes_.clear();
    } else if (!connection_) {
      lastError_ = NotConnected;
    } else {
      switch (connection_->receive(collected, PieceLimit, timeoutMs)) {
        case platform::ReceiveStatus::Received:
          break;
        case platform::ReceiveStatus::TimedOut:
          lastError_ = TimedOut;
          break;
        case platform::ReceiveStatus::Closed:
          lastError_ = ConnectionClosed;
          break;
        case platform::ReceiveStatus::Failed:
          lastError_ = systemError();
          break;
      }
    }
    if (lastError_ != NoError) break;
    // Only the new bytes are searched, so a message costs time linear in its size.
    std::size_t end = collected.find(terminator, searched);
    if (end != std::string::npos) {
      pendingBytes_.assign(collected, end + 1);
      collected.resize(end);
      return collected;
    }
    searched = collected.size();
    if (collected.size() > timings_.messageCap) {
      lastError_ = MessageTooLong;
      std::string().swap(collected);  // gives the memory back, not just the length
      break;
    }
  }
  pendingBytes_ = std::move(collected);
  return {};
}

int ServerExchange::systemError() const {
  int code = connection_->lastSystemError();
  return code != NoError ? code : ConnectionClosed;
}

void ServerExchange::sendAll(std::string_view bytes) {
  lastError_ = NoError;
  if (!connection_) {
    lastError_ = NotConnected;
    return;
  }
  while (!bytes.empty()) {
    std::ptrdiff_t taken = connection_->send(bytes.substr(0, PieceLimit));
    if (taken <= 0) {
      lastError_ = systemError();
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(taken));
  }
}

}  // namespace plomir
