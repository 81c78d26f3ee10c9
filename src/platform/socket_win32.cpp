#include <winsock2.h>
#include <ws2tcpip.h>

#include "src/platform/socket.h"
#include "src/platform/socket_connect.h"

namespace plomir::platform {
namespace {

bool setSocketBlocking(SOCKET socket, bool blocking) {
  u_long nonBlocking = blocking ? 0 : 1;
  return ::ioctlsocket(socket, FIONBIO, &nonBlocking) == 0;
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

  std::ptrdiff_t sendSome(std::string_view bytes) override {
    // Winsock has no per-call flag for this; the socket is switched to non-blocking for the
    // send only, so reads keep their select-then-recv shape. No send time-out option: one that
    // expires leaves the socket in an undefined state.
    if (!setBlocking(false)) return -1;
    int asked = static_cast<int>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
    int sent = ::send(socket_, bytes.data(), asked, 0);
    int error = sent == SOCKET_ERROR ? ::WSAGetLastError() : 0;
    if (!setBlocking(true)) return -1;
    if (sent != SOCKET_ERROR) return sent;
    if (error == WSAEWOULDBLOCK) return 0;
    error_ = error;
    return -1;
  }

  // No except set: on a connected socket it means urgent data, which would end every wait at
  // once, and a reset shows only in the read set or to the next send.
  void waitWritable(int timeoutMs) override {
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(socket_, &writable);
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::select(0, nullptr, &writable, nullptr, &limit);
  }

  int lastSystemError() const override { return error_; }

 private:
  Received failed() {
    error_ = ::WSAGetLastError();
    return {error_ == WSAECONNRESET ? ReceiveStatus::Reset : ReceiveStatus::Failed};
  }

  bool setBlocking(bool blocking) {
    if (setSocketBlocking(socket_, blocking)) return true;
    error_ = ::WSAGetLastError();
    return false;
  }

  SOCKET socket_;
  int error_ = 0;
};

// A failed connect shows in select's except set, never as writable; getsockopt then gives its
// code.
class SelectingConnect final : public PendingConnect {
 public:
  explicit SelectingConnect(SOCKET socket) : socket_(socket) {}

  bool wait(int timeoutMs, int& error) override {
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket_, &writable);
    FD_SET(socket_, &failed);
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    int ready = ::select(0, nullptr, &writable, &failed, &limit);
    if (ready == 0) return false;
    error = 0;
    if (ready == SOCKET_ERROR) {
      error = ::WSAGetLastError();
    } else if (FD_ISSET(socket_, &failed)) {
      int size = sizeof error;
      if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
        error = ::WSAGetLastError();
      if (error == 0) error = WSAENOTCONN;
    }
    return true;
  }

 private:
  SOCKET socket_;
};

struct Winsock {
  static std::string lookupFailureText(int code) { return systemErrorText(code); }

  static std::unique_ptr<Stream> connectFirst(const addrinfo& address, int& error) {
    SOCKET socket = ::socket(address.ai_family, SOCK_STREAM, address.ai_protocol);
    if (socket == INVALID_SOCKET) {
      error = ::WSAGetLastError();
      return nullptr;
    }
    auto stream = std::make_unique<TcpStream>(socket);
    if (::connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0)
      return stream;
    error = ::WSAGetLastError();
    return nullptr;
  }

  static std::unique_ptr<Stream> connectWithin(const addrinfo& address,
                                               const ConnectRequest& request, int& error) {
    SOCKET socket = ::socket(address.ai_family, SOCK_STREAM, address.ai_protocol);
    if (socket == INVALID_SOCKET) {
      error = ::WSAGetLastError();
      return nullptr;
    }
    auto stream = std::make_unique<TcpStream>(socket);
    if (!setSocketBlocking(socket, false)) {
      error = ::WSAGetLastError();
      return nullptr;
    }
    if (::connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
      if (::WSAGetLastError() != WSAEWOULDBLOCK) {
        error = ::WSAGetLastError();
        return nullptr;
      }
      SelectingConnect pending(socket);
      ConnectEnd end = awaitConnect(pending, *request.clock, request.timeoutMs, error);
      if (end == ConnectEnd::TimedOut) error = WSAETIMEDOUT;
      if (end != ConnectEnd::Connected) return nullptr;
    }
    // The stream's reads and TLS expect the blocking socket that a plain connect leaves.
    if (!setSocketBlocking(socket, true)) {
      error = ::WSAGetLastError();
      return nullptr;
    }
    return stream;
  }

  static ConnectResult resultOf(int error) {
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
};

}  // namespace

Network& systemNetwork() {
  static SystemNetwork<Winsock> network;
  return network;
}

std::unique_ptr<Stream> adoptConnectedSocket(std::intptr_t native) {
  return std::make_unique<TcpStream>(static_cast<SOCKET>(native));
}

}  // namespace plomir::platform
