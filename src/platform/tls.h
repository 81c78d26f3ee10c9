// The system's TLS as a client: a handshake over a connected stream, and the stream that then
// carries the conversation inside TLS. Every read and write of it goes through the stream below,
// so the clock seam, the send bound and the socket's flags hold inside TLS too. Who the server
// must be is decided above this layer, from what the handshake reports.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "src/platform/clock.h"
#include "src/platform/socket.h"

namespace plomir::platform {

enum class TlsFailure { None, HandshakeFailed, Untrusted, ProtocolTooOld, PlainServer, TimedOut };

struct TlsClientRequest {
  std::string serverName;   // sent as SNI; empty for an address
  bool verifyChain = true;  // against the system's trusted roots; off when a pin decides
  int noProgressMs = 5000;  // the handshake gives up after this long without a byte
};

struct TlsHandshake {
  std::unique_ptr<Stream> stream;  // null when the handshake failed
  TlsFailure failure = TlsFailure::None;
  std::string protocol;  // "TLSv1.2", "TLSv1.3"
  std::string cipher;    // empty where the system names none
  int systemCode = 0;
  std::string systemText;
  // The server certificate, when one came.
  std::string subject;
  std::string issuer;
  bool hasKeyPin = false;
  std::array<unsigned char, 32> keyPin{};  // SHA-256 of its DER SubjectPublicKeyInfo
  std::vector<std::string> dnsNames;       // its subject-alternative-name entries
  std::vector<std::string> ipAddresses;    // 4 or 16 bytes each
};

class TlsClient {
 public:
  virtual ~TlsClient() = default;
  virtual TlsHandshake handshake(std::unique_ptr<Stream> tcp, const TlsClientRequest& request,
                                 Clock& clock) = 0;
};

// The system's TLS client, set up on first use: at least TLS 1.2, no renegotiation, never a
// client certificate. Throws a RunFailure (TlsSetup) when the system cannot provide it.
TlsClient& systemTls();

}  // namespace plomir::platform
