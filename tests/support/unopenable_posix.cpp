/*
 * Binds a Unix socket to the path, which leaves an entry there that open() refuses. The object
 * holds the socket until it is destroyed.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "tests/support/unopenable.h"

namespace plomir::testing {
namespace {

class SocketName final : public Unopenable {
 public:
  explicit SocketName(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd_ < 0 || path.size() >= sizeof address.sun_path) throw std::runtime_error("socket");
    // The check above leaves room for the null: with 108 bytes, the longest path is 107.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("bind");
  }
  // Closing doesn't remove the name from the file system.
  ~SocketName() override { ::close(fd_); }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<Unopenable> makeUnopenable(const std::string& path) {
  return std::make_unique<SocketName>(path);
}

}  // namespace plomir::testing
