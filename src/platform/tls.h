// The system's TLS as a client: a handshake over a connected stream, and the stream that then
// carries the conversation inside TLS. Every read and write of it goes through the stream below,
// so the clock seam, the send bound and the socket's flags hold inside TLS too. Who the server
// must be is decided above this layer, from what the handshake reports.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/platform/clock.h"
#include "src/platform/socket.h"

namespace plomir::platform {

// WeakKey and WeakSignature: the system's own check refused the chain for its algorithms.
enum class TlsFailure {
  None,
  HandshakeFailed,
  Untrusted,
  WeakKey,
  WeakSignature,
  ProtocolTooOld,
  PlainServer,
  TimedOut,
};

// What the relay judges of one certificate: its key and how it was signed, as the certificate
// states them.
struct ChainCertificate {
  // The key as the certificate states it (DER SubjectPublicKeyInfo): the policy reads its
  // algorithm and size itself, the same on every system.
  std::string publicKeyInfo;
  std::string signatureAlgorithm;   // dotted object identifier
  std::string signatureParameters;  // their DER (RSA-PSS names its hash there)
  bool selfSigned = false;
};

// Where a client certificate is kept: Windows' CurrentUser\My or LocalMachine\My; on Linux
// $HOME/.config/plomir/certificates/ or /etc/plomir/certificates/, a PEM file per certificate
// named by its thumbprint in upper-case hex with ".pem", holding the certificate, its key, and
// any intermediates after them.
enum class CertificateStore { User, Machine };

constexpr std::string_view wordOf(CertificateStore store) {
  return store == CertificateStore::Machine ? "machine" : "user";
}

// A certificate's SHA-1 thumbprint, as certificate tools show it.
using Thumbprint = std::array<unsigned char, 20>;

// 40 upper-case hex digits, as the Linux store's file names, the trace and the check write it.
inline std::string thumbprintText(const Thumbprint& thumbprint) {
  constexpr char Hex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char byte : thumbprint) text += {Hex[byte >> 4], Hex[byte & 0xF]};
  return text;
}

struct ClientCertificateChoice {
  Thumbprint thumbprint{};
  CertificateStore store = CertificateStore::User;
  bool operator==(const ClientCertificateChoice&) const = default;
};

enum class CertificateProblem { None, Missing, NoKey, NotYetValid, Expired };

constexpr std::string_view wordOf(CertificateProblem problem) {
  switch (problem) {
    case CertificateProblem::Missing:
      return "not in the store";
    case CertificateProblem::NoKey:
      return "no private key this account may use";
    case CertificateProblem::NotYetValid:
      return "not yet valid";
    case CertificateProblem::Expired:
      return "expired";
    case CertificateProblem::None:
      break;
  }
  return "usable";
}

// What the store holds for a choice, judged against the system's time.
struct ClientCertificateFound {
  CertificateProblem problem = CertificateProblem::Missing;
  std::string place = {};  // the store as the system names it, or the PEM file
  std::string subject = {};
  std::string issuer = {};
  std::string notAfter = {};  // "2027-01-15 10:00:00 UTC"
  int daysLeft = 0;           // whole days until notAfter
  int systemCode = 0;
  std::string systemText = {};
};

// The bounds are the exchange's own (protocol.h), carried here so that TLS keeps them too.
struct TlsClientRequest {
  std::string serverName;      // sent as SNI; empty for none
  bool verifyChain = true;     // against the system's trusted roots; off when a pin decides
  int noProgressMs = 0;        // the handshake gives up after this long without a byte
  int totalMs = 0;             // and after this long in all, however the bytes come
  int sendNoProgressMs = 0;    // a send inside TLS gives up after this long without progress
  std::size_t pieceLimit = 0;  // the most bytes handed to one send call below
  // The certificate offered when the server asks for one; none: nothing is ever offered.
  std::optional<ClientCertificateChoice> clientCertificate = {};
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
  // The DER value of its subject-alternative-name extension, as it came; empty without one.
  std::string subjectAltNames;
  // The server certificate first; when the chain was verified, each certificate up to and
  // including the trust anchor.
  std::vector<ChainCertificate> chain;
};

class TlsClient {
 public:
  virtual ~TlsClient() = default;

  // Looks the certificate up where `choice` says, with its key, without connecting; the
  // handshake offers it only when this finds no problem.
  virtual ClientCertificateFound findClientCertificate(const ClientCertificateChoice& choice) = 0;

  // Runs the handshake over `tcp`, reading and waiting only through it and `clock`, within the
  // request's bounds. It never throws for anything the server does: every way the handshake
  // can end is a TlsFailure, with the system's code and text where it gave one, and whatever
  // was learnt of the server's certificate (subject, issuer, pin, names, chain) even then. On
  // None the report holds the stream that carries the conversation inside TLS, which owns `tcp`;
  // otherwise `tcp` is closed. Which server is acceptable is not decided here (tls_policy.h),
  // except for the chain's trust in roots mode. Throws a RunFailure (TlsSetup) only when the
  // system's TLS cannot be set up at all.
  //
  // The TLS stream's calls keep Stream's contract: receive ends on the server's close_notify or
  // a TCP close as Closed, on anything it cannot decrypt as Failed, at once; sendSome waits for
  // room itself and returns SendGaveUp when the send bound ran out; finish sends close_notify
  // only if it goes out at once.
  virtual TlsHandshake handshake(std::unique_ptr<Stream> tcp, const TlsClientRequest& request,
                                 Clock& clock) = 0;
};

// The system's TLS client, set up on first use: at least TLS 1.2, no renegotiation, no client
// certificate but the one a request names. Throws a RunFailure (TlsSetup) when the system cannot
// provide it.
TlsClient& systemTls();

}  // namespace plomir::platform
