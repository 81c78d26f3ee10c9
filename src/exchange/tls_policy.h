// Who the relay accepts as the command server over TLS, decided the same way on every system:
// the options' grammar, the pins, and the server names. Each system's TLS only extracts what
// this needs from the handshake.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/platform/tls.h"

namespace plomir {

enum class TlsMode { Off, Roots, Pin };

// The word the settings file, the trace and plomir-check use for it.
constexpr std::string_view wordOf(TlsMode mode) {
  switch (mode) {
    case TlsMode::Roots:
      return "roots";
    case TlsMode::Pin:
      return "pin";
    case TlsMode::Off:
      break;
  }
  return "off";
}

// The SHA-256 of a certificate's DER SubjectPublicKeyInfo.
using KeyPin = std::array<unsigned char, 32>;

struct TlsSettings {
  TlsMode mode = TlsMode::Off;
  std::vector<KeyPin> pins;  // Pin mode only
  bool operator==(const TlsSettings&) const = default;
};

// A value that is set but not well formed: the variable, and for a pin list the 1-based
// position of the first bad entry (0 for PLOMIR_TLS).
struct TlsSettingsError {
  std::string variable;
  int entry = 0;
};

struct TlsSettingsRead {
  TlsSettings settings;
  std::optional<TlsSettingsError> error;
};

// PLOMIR_TLS must be exactly "1" when set; PLOMIR_TLS_PIN, when set, is
// "sha256//<44 characters of base64>" entries separated by ";" and switches TLS on by itself.
TlsSettingsRead readTlsSettings(const std::optional<std::string>& tls,
                                const std::optional<std::string>& pins);

// "sha256//<44 characters of base64>" entries separated by ";", added to `pins`; the 1-based
// position of the first entry that is not well formed, if any.
std::optional<int> readPinList(std::string_view list, std::vector<KeyPin>& pins);

// A SHA-1 thumbprint as certmgr and PowerShell show it: 40 hex digits in any case, spaces
// anywhere, and the invisible left-to-right mark certmgr's field puts before it when copied.
std::optional<platform::Thumbprint> readThumbprint(std::string_view text);

// "sha256//" and the pin in standard base64, as curl's --pinnedpubkey writes it.
std::string pinText(const KeyPin& pin);

// The server certificate's subject-alternative-name entries: DNS names as their bytes, IP
// addresses as 4 or 16 bytes.
struct PeerNames {
  std::vector<std::string> dnsNames;
  std::vector<std::string> ipAddresses;
};

// The entries of a subject-alternative-name extension from its DER value, as the certificate
// holds them, byte for byte (an embedded NUL stays, and so never matches a shorter name). No
// extension (empty) gives no entries; anything malformed gives none at all.
std::optional<PeerNames> readSubjectAltNames(std::string_view der);

// Whether a name names this certificate: a DNS entry, without regard to ASCII case and one
// trailing dot; "*" may stand only as the whole left-most label of an entry with at least
// three labels, for exactly one label; bytes of 0x80 or more never match. The Common Name is
// never consulted.
bool hostMatches(std::string_view host, const PeerNames& names);

// Whether an address (4 or 16 bytes) stands in the certificate's IP entries.
bool addressMatches(std::string_view address, const PeerNames& names);

// The server name sent in the handshake (SNI) for a host that is a name, as RFC 6066 allows it:
// in ASCII, without its trailing dot. Empty for a name with bytes of 0x80 or more (written in
// its ASCII form, an internationalized name goes out).
std::string sniName(std::string_view host);

// The one algorithm rule, the same on every system, judged from what the certificates state
// (never from a size the system computes). Every key is RSA with a modulus of at least 2048
// bits, EC on P-256, P-384 or P-521, or Ed25519/Ed448; every signature is RSA (PKCS#1 v1.5 or PSS)
// or ECDSA with SHA-256 or stronger, or EdDSA, except the trust anchor's own self-signature. With a
// pin only the server's key is judged: nothing else of the chain counts there.
enum class ChainStrength { Strong, WeakKey, WeakSignature };
ChainStrength judgeChain(const std::vector<platform::ChainCertificate>& chain, TlsMode mode);

// How a TLS server was judged; every result but Verified refuses it.
enum class TlsResult {
  Verified,
  HandshakeFailed,
  Untrusted,
  WeakKey,        // a key of the chain, or the pinned key, is too weak
  WeakSignature,  // a certificate of the chain is signed too weakly
  NameMismatch,
  PinMismatch,
  ProtocolTooOld,
  PlainServer,
  TimedOut,
};

// The word the trace and plomir-check use for it.
constexpr std::string_view wordOf(TlsResult result) {
  switch (result) {
    case TlsResult::Verified:
      return "verified";
    case TlsResult::Untrusted:
      return "untrusted";
    case TlsResult::WeakKey:
      return "weak-key";
    case TlsResult::WeakSignature:
      return "weak-signature";
    case TlsResult::NameMismatch:
      return "name-mismatch";
    case TlsResult::PinMismatch:
      return "pin-mismatch";
    case TlsResult::ProtocolTooOld:
      return "protocol-too-old";
    case TlsResult::PlainServer:
      return "plain-server";
    case TlsResult::TimedOut:
      return "timed-out";
    case TlsResult::HandshakeFailed:
      break;
  }
  return "handshake-failed";
}

// Who the relay meant to reach: the host text, whether the system's numeric parse takes it
// for an address, and the address connected to.
struct TlsPeer {
  std::string host;
  bool isAddress = false;
  std::string addressBytes;  // 4 or 16 bytes
  bool zoned = false;        // a zone never matches an IP entry
};

// The verdict on a handshake: its own failure (a weak chain named as such), else who the server
// proved to be. With a pin the key alone decides; otherwise the chain was verified and must name
// the peer (a name in a DNS entry, an address in an IP entry). Either way the algorithms must
// be strong.
TlsResult tlsVerdict(const platform::TlsHandshake& handshake, TlsMode mode, const TlsPeer& peer,
                     const std::vector<KeyPin>& pins);

}  // namespace plomir
