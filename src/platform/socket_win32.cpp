#include <winsock2.h>
#include <ws2tcpip.h>

#include "src/platform/address_lookup.h"
#include "src/platform/process.h"
#include "src/platform/socket.h"

namespace plomir::platform {
namespace {

int familyCode(AddressFamily family) {
  return family == AddressFamily::IPv4 ? AF_INET : AF_INET6;
}

class TcpStream final : public Stream {
 public:
  explicit TcpStream(SOCKET socket) : socket_(socket) {}
  ~TcpStream() override { ::closesocket(socket_); }

  Received receive(std::span<char> into, int timeoutMs) override {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket_, &readable);
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    int ready = ::select(0, &readable, nullptr, nullptr, &limit);
    if (ready == 0) return {ReceiveStatus::TimedOut};
    if (ready == SOCKET_ERROR) return failed();
    // recv takes an int; a piece of at most 1 GiB is always within it.
    int asked = static_cast<int>(std::min<std::size_t>(into.size(), std::size_t{1} << 30));
    int got = ::recv(socket_, into.data(), asked, 0);
    if (got == 0) return {ReceiveStatus::Closed};
    if (got == SOCKET_ERROR) return failed();
    return {ReceiveStatus::Received, static_cast<std::size_t>(got)};
  }

  std::ptrdiff_t send(std::string_view bytes) override {
    int asked = static_cast<int>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
    int sent = ::send(socket_, bytes.data(), asked, 0);
    if (sent == SOCKET_ERROR) {
      error_ = ::WSAGetLastError();
      return -1;
    }
    return sent;
  }

  int lastSystemError() const override { return error_; }

 private:
  Received failed() {
    error_ = ::WSAGetLastError();
    return {error_ == WSAECONNRESET ? ReceiveStatus::Reset : ReceiveStatus::Failed};
  }

  SOCKET socket_;
  int error_ = 0;
};

ConnectResult resultOf(int error) {
  switch (error) {
    case WSAECONNREFUSED:
      return ConnectResult::Refused;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
      return ConnectResult::Unreachable;
    case WSAETIMEDOUT:
      return ConnectResult::TimedOut;
    default:
      return ConnectResult::Failed;
  }
}

std::string numericAddress(const addrinfo& address) {
  char host[NI_MAXHOST] = "";
  char port[NI_MAXSERV] = "";
  ::getnameinfo(address.ai_addr, static_cast<socklen_t>(address.ai_addrlen), host, sizeof host,
                port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
  bool v6 = address.ai_family == AF_INET6;
  std::string text;
  text.append(v6 ? "[" : "").append(host).append(v6 ? "]:" : ":").append(port);
  return text;
}

LookupAttempt lookUp(const std::string& host, const std::string& port, AddressFamily family,
                     addrinfo*& found) {
  addrinfo wanted{};
  wanted.ai_family = familyCode(family);
  wanted.ai_socktype = SOCK_STREAM;
  int code = ::getaddrinfo(host.c_str(), port.c_str(), &wanted, &found);
  if (code == 0) return {family, 0, ""};
  found = nullptr;
  return {family, code, systemErrorText(code)};
}

class SystemNetwork final : public Network {
 public:
  Connection connect(const std::string& host, const std::string& port,
                     std::span<const AddressFamily> families) override {
    Connection connection;
    ConnectReport& report = connection.report;
    addrinfo* found = lookUpInTurn<addrinfo>(
        families, report.lookups,
        [&](AddressFamily family, addrinfo*& f) { return lookUp(host, port, family, f); });
    if (found == nullptr) {
      report.result = ConnectResult::LookupFailed;
      return connection;
    }
    report.address = numericAddress(*found);
    connection.stream = connectFirst(*found, report);
    ::freeaddrinfo(found);
    return connection;
  }

 private:
  static std::unique_ptr<Stream> connectFirst(const addrinfo& address, ConnectReport& report) {
    SOCKET socket = ::socket(address.ai_family, SOCK_STREAM, address.ai_protocol);
    auto stream = socket == INVALID_SOCKET ? nullptr : std::make_unique<TcpStream>(socket);
    if (socket == INVALID_SOCKET ||
        ::connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
      report.systemCode = ::WSAGetLastError();
      report.systemText = systemErrorText(report.systemCode);
      report.result = resultOf(report.systemCode);
      return nullptr;
    }
    report.result = ConnectResult::Connected;
    return stream;
  }
};

}  // namespace

Network& systemNetwork() {
  static SystemNetwork network;
  return network;
}

std::unique_ptr<Stream> adoptConnectedSocket(std::intptr_t native) {
  return std::make_unique<TcpStream>(static_cast<SOCKET>(native));
}

}  // namespace plomir::platform
