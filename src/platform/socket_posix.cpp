/*
 * Gives the POSIX side of the network layer: a TCP stream over a file descriptor, and the calls
 * that SystemNetwork needs to open one. A connect with a time limit starts on a non-blocking
 * socket, is waited for through awaitConnect, and is put back to blocking before the stream is
 * handed out. Failures travel as errno values, which resultOf sorts into the few results that
 * callers tell apart. Each descriptor belongs to a TcpStream from the moment it exists, so a
 * connect that fails part way still closes it.
 */
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "src/platform/socket.h"
#include "src/platform/socket_connect.h"

namespace plomir::platform {
namespace {

// Owns the descriptor and closes it when destroyed, so nothing else may close it.
class TcpStream final : public Stream {
 public:
  explicit TcpStream(int fd) : fd_(fd) {}
  ~TcpStream() override { ::close(fd_); }

  Received receive(std::span<char> into, int timeoutMs) override {
    // Poll also wakes for a hang-up or a socket error without POLLIN being set; the recv that
    // follows then tells which it was.
    pollfd watched{fd_, POLLIN, 0};
    int ready;
    do ready = ::poll(&watched, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready == 0) return {ReceiveStatus::TimedOut};
    if (ready < 0) return failed();
    ssize_t got;
    do got = ::recv(fd_, into.data(), into.size(), 0);
    while (got < 0 && errno == EINTR);
    // Zero means the peer has ended its side. The caller's buffer must not be empty, since a
    // zero-length recv can return 0 as well and would read as Closed.
    if (got == 0) return {ReceiveStatus::Closed};
    if (got < 0) return failed();
    return {ReceiveStatus::Received, static_cast<std::size_t>(got)};
  }

  // May take only part of the bytes: if 4000 of 10000 fit, it returns 4000 and the caller sends
  // the rest later. 0 means the send buffer is full, which is the time to call waitWritable; -1
  // means a failure kept for lastSystemError.
  std::ptrdiff_t sendSome(std::string_view bytes) override {
    ssize_t sent;
    // A peer that has gone must not end the process with SIGPIPE: the send just fails.
    do sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    if (sent >= 0) return sent;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    error_ = errno;
    return -1;
  }

  // Reports nothing back: after a time-out or an error the next sendSome finds out how the socket
  // stands.
  void waitWritable(int timeoutMs) override {
    pollfd watched{fd_, POLLOUT, 0};
    int ready;
    do ready = ::poll(&watched, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
  }

  int lastSystemError() const override { return error_; }

 private:
  // Must be called right after the failing call, before anything else can change errno.
  Received failed() {
    error_ = errno;
    return {error_ == ECONNRESET ? ReceiveStatus::Reset : ReceiveStatus::Failed};
  }

  int fd_;
  int error_ = 0;
};

class PollingConnect final : public PendingConnect {
 public:
  explicit PollingConnect(int fd) : fd_(fd) {}

  // False means no answer yet, true that the connect has ended, with error 0 for success. A signal
  // also returns false instead of polling again, so that awaitConnect can work out the time left.
  bool wait(int timeoutMs, int& error) override {
    pollfd watched{fd_, POLLOUT, 0};
    int ready = ::poll(&watched, 1, timeoutMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) return false;
    if (ready < 0) {
      error = errno;
      return true;
    }
    // A failed connect makes the socket writable too, so only SO_ERROR tells success from failure.
    socklen_t size = sizeof error;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    return true;
  }

 private:
  int fd_;
};

struct Posix {
  static std::string lookupFailureText(int code) {
    // For EAI_SYSTEM the real cause is in errno, and gai_strerror would give only a general text.
    return code == EAI_SYSTEM ? systemErrorText(errno) : ::gai_strerror(code);
  }

  static std::unique_ptr<Stream> connectFirst(const addrinfo& address, int& error) {
    // SOCK_CLOEXEC keeps the socket from being inherited by a program started through exec.
    int fd = ::socket(address.ai_family, SOCK_STREAM | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) {
      error = errno;
      return nullptr;
    }
    auto stream = std::make_unique<TcpStream>(fd);
    int result;
    do result = ::connect(fd, address.ai_addr, address.ai_addrlen);
    while (result < 0 && errno == EINTR);
    if (result == 0) return stream;
    // Saved before the return destroys the stream, whose close may overwrite errno.
    error = errno;
    return nullptr;
  }

  static std::unique_ptr<Stream> connectWithin(const addrinfo& address,
                                               const ConnectRequest& request, int& error) {
    int fd = ::socket(address.ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK,
                      address.ai_protocol);
    if (fd < 0) {
      error = errno;
      return nullptr;
    }
    auto stream = std::make_unique<TcpStream>(fd);
    // An interrupted connect goes on in the background, as one in progress does.
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
      if (errno != EINPROGRESS && errno != EINTR) {
        error = errno;
        return nullptr;
      }
      PollingConnect pending(fd);
      // The clock is dereferenced here, so a request with a timeout above zero must carry one.
      ConnectEnd end = awaitConnect(pending, *request.clock, request.timeoutMs, error);
      // Gives our own time limit the same code as the system's, so that resultOf reports TimedOut
      // for both.
      if (end == ConnectEnd::TimedOut) error = ETIMEDOUT;
      if (end != ConnectEnd::Connected) return nullptr;
    }
    // The stream and TLS expect the blocking socket that a plain connect leaves.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      error = errno;
      return nullptr;
    }
    return stream;
  }

  static ConnectResult resultOf(int error) {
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
};

}  // namespace

// Built on the first call and shared by all later ones; it holds no state of its own.
Network& systemNetwork() {
  static SystemNetwork<Posix> network;
  return network;
}

// Takes over the descriptor, which the returned stream closes.
std::unique_ptr<Stream> adoptConnectedSocket(std::intptr_t native) {
  return std::make_unique<TcpStream>(static_cast<int>(native));
}

}  // namespace plomir::platform
