#include <stdexcept>

#include "tools/testserver/tls_server.h"

namespace plomir::testserver {

// The Windows test server speaks no TLS.
TlsServer::TlsServer(const TlsServerSettings&) : context_(nullptr) {
  throw std::runtime_error("plomir-testserver.exe has no TLS");
}

TlsServer::~TlsServer() = default;

std::string TlsServer::keyPin() const {
  return "";
}

bool TlsServer::accept(Client&) {
  return false;
}

}  // namespace plomir::testserver
