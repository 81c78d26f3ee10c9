#include <stdexcept>

#include "tools/testserver/tls_server.h"

namespace plomir::testserver {

// The Windows test server speaks no TLS: the server side of SChannel cannot be tested here
// (Wine's AcceptSecurityContext returns SEC_E_UNSUPPORTED_FUNCTION).
TlsServer::TlsServer(const TlsServerSettings&) : context_(nullptr) {
  throw std::runtime_error(
      "plomir-testserver.exe speaks no TLS (--tls-cert, --tls-key and the other --tls options "
      "work on Linux only): try TLS against the Linux plomir-testserver, or put a TLS "
      "terminator such as stunnel in front of this one");
}

TlsServer::~TlsServer() = default;

std::string TlsServer::keyPin() const {
  return "";
}

bool TlsServer::accept(Client&) {
  return false;
}

}  // namespace plomir::testserver
