// Who the relay accepts as the command server over TLS, decided the same way on every system:
// the options' grammar, the pins, and the server names. Each system's TLS only extracts what
// this needs from the handshake.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Whether the host text names this certificate. A host that is IPv4 or IPv6 text matches only
// an IP entry, compared as binary addresses (a zone id never matches). A name matches a DNS
// entry without regard to ASCII case and one trailing dot; "*" may stand only as the whole
// left-most label of an entry with at least three labels, for exactly one label; bytes of 0x80
// or more never match. The Common Name is never consulted.
bool hostMatches(std::string_view host, const PeerNames& names);

// Whether the host is sent as the server name (SNI): names are, addresses never.
bool isServerName(std::string_view host);

// The binary form of IPv4 or IPv6 text; none for anything else, a zone id included.
std::optional<std::string> binaryAddress(std::string_view host);

}  // namespace plomir
