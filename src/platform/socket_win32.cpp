#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

#include "platform/socket.h"

namespace plomir::platform {
namespace {

int familyCode(AddressFamily family) {
  return family == AddressFamily::IPv4 ? AF_INET : AF_INET6;
}

// Waits up to timeoutMs for `socket` to become readable.
int waitReadable(SOCKET socket, int timeoutMs) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(socket, &readable);
  timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  return ::select(0, &readable, nullptr, nullptr, &limit);
}

class TcpStream final : public Stream {
 public:
  explicit TcpStream(SOCKET socket) : socket_(socket) {}
  ~TcpStream() override { ::closesocket(socket_); }

  ReceiveStatus receive(std::string& into, std::size_t maxBytes, int timeoutMs) override {
    int ready = waitReadable(socket_, timeoutMs);
    if (ready == 0) return ReceiveStatus::TimedOut;
    if (ready == SOCKET_ERROR) return failed();
    std::size_t before = into.size();
    into.resize(before + maxBytes);
    int got = ::recv(socket_, into.data() + before, static_cast<int>(maxBytes), 0);
    into.resize(before + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got == 0) return ReceiveStatus::Closed;
    return got == SOCKET_ERROR ? failed() : ReceiveStatus::Received;
  }

  std::ptrdiff_t send(std::string_view bytes) override {
    int sent = ::send(socket_, bytes.data(), static_cast<int>(bytes.size()), 0);
    if (sent == SOCKET_ERROR) {
      error_ = ::WSAGetLastError();
      return -1;
    }
    return sent;
  }

  int lastSystemError() const override { return error_; }

  SOCKET socket() const { return socket_; }

 private:
  ReceiveStatus failed() {
    error_ = ::WSAGetLastError();
    return ReceiveStatus::Failed;
  }

  SOCKET socket_;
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

  void sleepMs(int milliseconds) override { ::Sleep(static_cast<DWORD>(milliseconds)); }

 private:
  static std::unique_ptr<Stream> connectFirst(const addrinfo& address, int& error) {
    SOCKET socket = ::socket(address.ai_family, SOCK_STREAM, address.ai_protocol);
    if (socket == INVALID_SOCKET) {
      error = ::WSAGetLastError();
      return nullptr;
    }
    auto stream = std::make_unique<TcpStream>(socket);
    if (::connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
      error = ::WSAGetLastError();
      return nullptr;
    }
    return stream;
  }
};

SOCKET socketOf(std::intptr_t native) {
  return static_cast<SOCKET>(native);
}

}  // namespace

Network& systemNetwork() {
  static SystemNetwork network;
  return network;
}

Listener::Listener(AddressFamily family, std::uint16_t port) {
  SOCKET socket = ::socket(familyCode(family), SOCK_STREAM, 0);
  if (socket == INVALID_SOCKET) throw std::runtime_error("socket failed");
  native_ = static_cast<std::intptr_t>(socket);
  sockaddr_storage address{};
  int length;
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
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(socket, SOMAXCONN) != 0 ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::closesocket(socket);
    throw std::runtime_error("cannot listen on the loopback port");
  }
  port_ =
      ntohs(family == AddressFamily::IPv4 ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                          : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
}

Listener::~Listener() {
  ::closesocket(socketOf(native_));
}

std::unique_ptr<Stream> Listener::accept(int timeoutMs) {
  if (waitReadable(socketOf(native_), timeoutMs) <= 0) return nullptr;
  SOCKET client = ::accept(socketOf(native_), nullptr, nullptr);
  if (client == INVALID_SOCKET) throw std::runtime_error("accept failed");
  return std::make_unique<TcpStream>(client);
}

void resetConnection(std::unique_ptr<Stream> stream) {
  auto* tcp = dynamic_cast<TcpStream*>(stream.get());
  if (tcp != nullptr) {
    linger abortive{1, 0};
    ::setsockopt(tcp->socket(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
                 sizeof abortive);
  }
}

}  // namespace plomir::platform
