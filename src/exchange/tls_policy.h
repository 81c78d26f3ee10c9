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

// The SHA-256 of a certificate's DER SubjectPublicKeyInfo.
using KeyPin = std::array<unsigned char, 32>;

struct TlsSettings {
  TlsMode mode = TlsMode::Off;
  std::vector<KeyPin> pins;  // Pin mode only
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

// Whether the host text names this certificate. A host that is IPv4 or IPv6 text matches only
// an IP entry, compared as binary addresses (a zone id never matches). A name matches a DNS
// entry without regard to ASCII case and one trailing dot; "*" may stand only as the whole
// left-most label of an entry with at least three labels, for exactly one label; bytes of 0x80
// or more never match. The Common Name is never consulted.
bool hostMatches(std::string_view host, const PeerNames& names);

// Whether the host text is a name rather than an address.
bool isServerName(std::string_view host);

// The server name sent in the handshake (SNI), as RFC 6066 allows it: an ASCII name without its
// trailing dot. Empty for an address, and for a name with bytes of 0x80 or more (written in
// its ASCII form, an internationalized name goes out).
std::string sniName(std::string_view host);

// The binary form of IPv4 or IPv6 text; none for anything else, a zone id included.
std::optional<std::string> binaryAddress(std::string_view host);

// The one algorithm rule, the same on every system. Every key is RSA of at least 2048 bits,
// EC of at least 256, or Ed25519/Ed448; every signature is RSA (PKCS#1 v1.5 or PSS) or ECDSA
// with SHA-256 or stronger, or EdDSA, except the trust anchor's own self-signature. With a pin
// only the server's key is judged: nothing else of the chain counts there.
enum class ChainStrength { Strong, WeakKey, WeakSignature };
ChainStrength judgeChain(const std::vector<platform::ChainCertificate>& chain, TlsMode mode);

}  // namespace plomir
