#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/socket.h"

namespace plomir::platform {
namespace {

int familyCode(AddressFamily family) {
  return family == AddressFamily::IPv4 ? AF_INET : AF_INET6;
}

class TcpStream final : public Stream {
 public:
  explicit TcpStream(int fd) : fd_(fd) {}
  ~TcpStream() override { ::close(fd_); }

  ReceiveStatus receive(std::string& into, std::size_t maxBytes, int timeoutMs) override {
    pollfd watched{fd_, POLLIN, 0};
    int ready;
    do ready = ::poll(&watched, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready == 0) return ReceiveStatus::TimedOut;
    if (ready < 0) return failed();
    std::size_t before = into.size();
    into.resize(before + maxBytes);
    ssize_t got;
    do got = ::recv(fd_, into.data() + before, maxBytes, 0);
    while (got < 0 && errno == EINTR);
    into.resize(before + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got == 0) return ReceiveStatus::Closed;
    return got < 0 ? failed() : ReceiveStatus::Received;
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

  int fd() const { return fd_; }

 private:
  ReceiveStatus failed() {
    error_ = errno;
    return ReceiveStatus::Failed;
  }

  int fd_;
  int error_ = 0;
};

class SystemNetwork final : public Network {
 public:
  std::unique_ptr<Stream> connect(const std::string& host, const std::string& port,
                                  std::span<const AddressFamily> families, int& error) override {
    addrinfo* found = nullptr;
    for (AddressFamily family : families) {
      addrinfo wanted{};
      wanted.ai_family = familyCode(family);
      wanted.ai_socktype = SOCK_STREAM;
      error = ::getaddrinfo(host.c_str(), port.c_str(), &wanted, &found);
      if (error == 0) break;
      found = nullptr;
    }
    if (found == nullptr) return nullptr;
    std::unique_ptr<Stream> stream = connectFirst(*found, error);
    ::freeaddrinfo(found);
    return stream;
  }

  void sleepMs(int milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }

 private:
  static std::unique_ptr<Stream> connectFirst(const addrinfo& address, int& error) {
    int fd = ::socket(address.ai_family, SOCK_STREAM | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) {
      error = errno;
      return nullptr;
    }
    auto stream = std::make_unique<TcpStream>(fd);
    int result;
    do result = ::connect(fd, address.ai_addr, address.ai_addrlen);
    while (result < 0 && errno == EINTR);
    if (result != 0) {
      error = errno;
      return nullptr;
    }
    return stream;
  }
};

}  // namespace

Network& systemNetwork() {
  static SystemNetwork network;
  return network;
}

Listener::Listener(AddressFamily family, std::uint16_t port) {
  int fd = ::socket(familyCode(family), SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  native_ = fd;
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_storage address{};
  socklen_t length;
  if (family == AddressFamily::IPv4) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4->sin_port = htons(port);
    length = sizeof(sockaddr_in);
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_loopback;
    v6->sin6_port = htons(port);
    length = sizeof(sockaddr_in6);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on the loopback port");
  }
  port_ =
      ntohs(family == AddressFamily::IPv4 ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                          : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
}

Listener::~Listener() {
  ::close(static_cast<int>(native_));
}

std::unique_ptr<Stream> Listener::accept(int timeoutMs) {
  pollfd watched{static_cast<int>(native_), POLLIN, 0};
  if (::poll(&watched, 1, timeoutMs) <= 0) return nullptr;
  int fd;
  do fd = ::accept4(static_cast<int>(native_), nullptr, nullptr, SOCK_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) throw std::runtime_error("accept failed");
  return std::make_unique<TcpStream>(fd);
}

void resetConnection(std::unique_ptr<Stream> stream) {
  auto* tcp = dynamic_cast<TcpStream*>(stream.get());
  if (tcp != nullptr) {
    linger abortive{1, 0};
    ::setsockopt(tcp->fd(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  }
}

}  // namespace plomir::platform
