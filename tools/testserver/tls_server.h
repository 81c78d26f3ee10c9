// The test server's side of TLS (Linux): the accepted connection wrapped after a handshake.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tools/testserver/listener.h"

namespace plomir::testserver {

// Whether the server asks the client for a certificate of its own.
enum class ClientCertificate { NotAsked, Optional, Required };

struct TlsServerSettings {
  std::string certificateFile;  // PEM; the chain to send, leaf first
  std::string keyFile;          // PEM
  bool onlyTls11 = false;       // offer nothing newer than TLS 1.1
  ClientCertificate clientCertificate = ClientCertificate::NotAsked;
  // A client certificate required and verified against this CA's PEM; empty: none checked.
  std::string clientCa = {};
  // Told the subject of each client certificate that was verified.
  std::function<void(const std::string& subject)> onClientCertificate = {};
  // Instead of a handshake, a handshake record's first bytes one every DribbleGapMs, never
  // finished, until the client goes.
  bool dribbleHandshake = false;
};

inline constexpr int DribbleGapMs = 3000;

class TlsServer {
 public:
  // Throws std::runtime_error when the files cannot be used or the system has no TLS.
  explicit TlsServer(const TlsServerSettings& settings);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  // The server key's pin, "sha256//" and base64.
  std::string keyPin() const;

  // Performs the handshake on the client's socket and puts a TLS stream in its place; false
  // when the handshake failed (the client is left as it was).
  bool accept(Client& client);

 private:
  void* context_;
  bool dribble_ = false;
  std::function<void(const std::string&)> onClientCertificate_;
};

}  // namespace plomir::testserver
