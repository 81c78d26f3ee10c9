#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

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
  explicit TcpStream(int fd) : fd_(fd) {}
  ~TcpStream() override { ::close(fd_); }

  Received receive(std::span<char> into, int timeoutMs) override {
    pollfd watched{fd_, POLLIN, 0};
    int ready;
    do ready = ::poll(&watched, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready == 0) return {ReceiveStatus::TimedOut};
    if (ready < 0) return failed();
    ssize_t got;
    do got = ::recv(fd_, into.data(), into.size(), 0);
    while (got < 0 && errno == EINTR);
    if (got == 0) return {ReceiveStatus::Closed};
    if (got < 0) return failed();
    return {ReceiveStatus::Received, static_cast<std::size_t>(got)};
  }

  std::ptrdiff_t send(std::string_view bytes) override {
    ssize_t sent;
    // A peer that has gone must not end the process with SIGPIPE: the send just fails.
    do sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent < 0) error_ = errno;
    return sent;
  }

  int lastSystemError() const override { return error_; }

 private:
  Received failed() {
    error_ = errno;
    return {error_ == ECONNRESET ? ReceiveStatus::Reset : ReceiveStatus::Failed};
  }

  int fd_;
  int error_ = 0;
};

ConnectResult resultOf(int error) {
  switch (error) {
    case ECONNREFUSED:
      return ConnectResult::Refused;
    case ENETUNREACH:
    case EHOSTUNREACH:
      return ConnectResult::Unreachable;
    case ETIMEDOUT:
      return ConnectResult::TimedOut;
    default:
      return ConnectResult::Failed;
  }
}

std::string numericAddress(const addrinfo& address) {
  char host[NI_MAXHOST] = "";
  char port[NI_MAXSERV] = "";
  ::getnameinfo(address.ai_addr, address.ai_addrlen, host, sizeof host, port, sizeof port,
                NI_NUMERICHOST | NI_NUMERICSERV);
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
  if (code == EAI_SYSTEM) return {family, errno, systemErrorText(errno)};
  return {family, code, ::gai_strerror(code)};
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
    int fd = ::socket(address.ai_family, SOCK_STREAM | SOCK_CLOEXEC, address.ai_protocol);
    int result = fd < 0 ? -1 : 0;
    auto stream = fd < 0 ? nullptr : std::make_unique<TcpStream>(fd);
    if (fd >= 0) {
      do result = ::connect(fd, address.ai_addr, address.ai_addrlen);
      while (result < 0 && errno == EINTR);
    }
    if (result != 0) {
      report.systemCode = errno;
      report.systemText = systemErrorText(errno);
      report.result = resultOf(errno);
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
  return std::make_unique<TcpStream>(static_cast<int>(native));
}

}  // namespace plomir::platform
