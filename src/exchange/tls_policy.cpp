/*
 * Decides whether a TLS server's handshake is acceptable, and reads the option texts that steer
 * the decision. readTlsSettings turns the options into a mode and a list of pins; tlsVerdict
 * weighs a handshake against them, in the order of the system's failure, the pin, the chain's
 * strength and the peer's name. The certificate checks rest on takeElement, which eats one DER
 * element off the front of a view, so callers walk a structure by calling it repeatedly on the
 * same view. The functions keep no state between calls; results travel in return values and in the
 * pin list a caller passes.
 */
#include "src/exchange/tls_policy.h"

#include <algorithm>

#include "src/base/ascii.h"
#include "src/base/options.h"

namespace plomir {
namespace {

constexpr std::string_view PinPrefix = "sha256//";
constexpr std::string_view Base64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 44 characters of standard base64, the last one "=", that give 32 bytes.
std::optional<KeyPin> decodePin(std::string_view text) {
  if (text.size() != 44 || text[43] != '=') return std::nullopt;
  KeyPin pin{};
  // `bits` gathers what is read but not yet written, and `bitCount` says how many bits wait. After
  // two characters 12 bits are in hand: the upper 8 become a byte and 4 wait for the next
  // character.
  std::uint32_t bits = 0;
  int bitCount = 0;
  std::size_t out = 0;
  for (char c : text.substr(0, 43)) {
    std::size_t value = Base64Alphabet.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      pin[out++] = static_cast<unsigned char>(bits >> bitCount);
      // The mask drops the bits just written, so that after the loop `bits` holds only the two
      // left over. Without it the final zero test would see old bits and refuse good pins.
      bits &= (1u << bitCount) - 1;
    }
  }
  // 43 characters carry 258 bits: 32 bytes and two bits that must be zero.
  if (out != 32 || bits != 0) return std::nullopt;
  return pin;
}

}  // namespace

// Returns the number, counted from 1, of the first bad entry, or nothing when the whole list is
// good. Pins ahead of a bad entry have been appended by then, so a caller that gets a number has
// to discard them.
std::optional<int> readPinList(std::string_view list, std::vector<KeyPin>& pins) {
  int entry = 0;
  // With `<=` an entry may start at the very end of the list: a good pin followed by ";" has an
  // empty second entry and returns 2, and an empty list returns 1.
  for (std::size_t start = 0; start <= list.size();) {
    ++entry;
    // Without another ';' find gives npos, which min cuts to the list's end; start then becomes
    // size() + 1 and the loop stops.
    std::size_t end = std::min(list.find(';', start), list.size());
    std::string_view text = list.substr(start, end - start);
    std::optional<KeyPin> pin;
    if (text.starts_with(PinPrefix)) pin = decodePin(text.substr(PinPrefix.size()));
    if (!pin) return entry;
    pins.push_back(*pin);
    start = end + 1;
  }
  return std::nullopt;
}

namespace {

// One DER element read off the front of `der`: its tag byte and its value. DER's rules only:
// a one-byte tag, a definite length in its shortest form.
struct DerElement {
  unsigned char tag = 0;
  // A view into the bytes handed to takeElement, not a copy, so it lasts only as long as they do.
  std::string_view value;
};

// Moves `der` past the element on success and leaves it untouched on failure.
std::optional<DerElement> takeElement(std::string_view& der) {
  // Five set low bits announce a tag that goes on in further bytes.
  if (der.size() < 2 || (der[0] & 0x1F) == 0x1F) return std::nullopt;
  DerElement element{static_cast<unsigned char>(der[0]), {}};
  std::size_t length = static_cast<unsigned char>(der[1]);
  std::size_t at = 2;
  if (length & 0x80) {
    std::size_t count = length & 0x7F;
    // A count of 0 is the indefinite form, and a leading zero byte means a shorter form existed.
    // At most four bytes keep the length within 32 bits.
    if (count == 0 || count > 4 || der.size() < 2 + count || der[2] == 0) return std::nullopt;
    length = 0;
    // For the length bytes 82 01 00 the count is 2, the length becomes 256 and `at` ends at 4, the
    // first byte of the value.
    for (; at < 2 + count; ++at) length = (length << 8) | static_cast<unsigned char>(der[at]);
    if (length < 0x80) return std::nullopt;
  }
  // `at` is never beyond the end here, so the subtraction cannot wrap, whereas `at + length` could
  // where size_t has 32 bits.
  if (der.size() - at < length) return std::nullopt;
  element.value = der.substr(at, length);
  der.remove_prefix(at + length);
  return element;
}

constexpr unsigned char DerSequence = 0x30;
constexpr unsigned char DnsNameTag = 0x82;    // [2] IMPLICIT IA5String
constexpr unsigned char IpAddressTag = 0x87;  // [7] IMPLICIT OCTET STRING

// A DER object identifier's content as dotted text; empty when it is malformed.
std::string dottedIdentifier(std::string_view content) {
  // Each byte carries seven bits, and a set high bit says the value goes on, so a last byte with
  // that bit set means the identifier is cut short.
  if (content.empty() || (static_cast<unsigned char>(content.back()) & 0x80)) return "";
  std::string text;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < content.size(); ++i) {
    auto byte = static_cast<unsigned char>(content[i]);
    // Up to this bound a shift by seven more bits still fits in 64.
    if (value > (std::uint64_t{1} << 56)) return "";
    value = (value << 7) | (byte & 0x7F);
    if (byte & 0x80) continue;
    // The first value holds the first two arcs.
    if (text.empty()) {
      // The first arc is at most 2, and under 2 the second may exceed 39, hence the cap. Byte 0x2A
      // is 42 and gives "1.2"; 0x60 is 96 and gives "2.16".
      std::uint64_t first = std::min<std::uint64_t>(value / 40, 2);
      text += std::to_string(first);
      value -= first * 40;
    }
    text += '.';
    text += std::to_string(value);
    value = 0;
  }
  return text;
}

// RSASSA-PSS-params: the hash is the first field, [0], and SHA-1 when it is left out.
std::string pssHash(std::string_view parameters) {
  std::optional<DerElement> sequence = takeElement(parameters);
  if (!sequence || sequence->tag != DerSequence) return "";
  std::string_view fields = sequence->value;
  std::optional<DerElement> hash = takeElement(fields);
  // A first field that cannot be read lands here too. That still ends in a refusal, since
  // strongSignature does not list SHA-1.
  if (!hash || hash->tag != 0xA0) return "1.3.14.3.2.26";
  std::string_view inner = hash->value;
  std::optional<DerElement> algorithm = takeElement(inner);
  if (!algorithm || algorithm->tag != DerSequence) return "";
  std::string_view identifier = algorithm->value;
  std::optional<DerElement> oid = takeElement(identifier);
  return oid && oid->tag == 0x06 ? dottedIdentifier(oid->value) : "";
}

constexpr std::string_view RsaKey = "1.2.840.113549.1.1.1";
constexpr std::string_view RsaPss = "1.2.840.113549.1.1.10";
constexpr std::string_view EcKey = "1.2.840.10045.2.1";
constexpr std::string_view Ed25519 = "1.3.101.112";
constexpr std::string_view Ed448 = "1.3.101.113";

// The named curves a server's EC key may lie on, all of at least 256 bits: NIST's P-256, P-384
// and P-521, the ones both systems' TLS speaks.
constexpr std::string_view NamedCurves[] = {"1.2.840.10045.3.1.7", "1.3.132.0.34", "1.3.132.0.35"};

// The bits of a DER INTEGER's value, without its sign byte.
int integerBits(std::string_view value) {
  while (!value.empty() && value.front() == 0) value.remove_prefix(1);
  if (value.empty()) return 0;
  // The bytes after the first count in full, the first only up to its highest set bit. A modulus
  // of 256 bytes starting with 0x80 has 255 * 8 + 8 = 2048 bits; starting with 0x7F it has 2047.
  int bits = static_cast<int>(value.size() - 1) * 8;
  for (auto first = static_cast<unsigned char>(value.front()); first != 0; first >>= 1) ++bits;
  return bits;
}

// RSAPublicKey in a BIT STRING: the modulus's bits.
int rsaModulusBits(std::string_view bitString) {
  if (bitString.empty() || bitString.front() != 0) return 0;  // no unused bits in a key
  bitString.remove_prefix(1);
  std::optional<DerElement> key = takeElement(bitString);
  if (!key || key->tag != DerSequence) return 0;
  std::optional<DerElement> modulus = takeElement(key->value);
  // The 0 for an unreadable key falls below the minimum in strongKey, so the failure needs no
  // separate signal.
  return modulus && modulus->tag == 0x02 ? integerBits(modulus->value) : 0;
}

// Strong by the key's own parameters, read from the certificate: RSA of at least 2048 bits by
// its modulus, EC on one of the named curves, Ed25519 or Ed448. What cannot be read is weak.
bool strongKey(const platform::ChainCertificate& certificate) {
  std::string_view info = certificate.publicKeyInfo;
  std::optional<DerElement> outer = takeElement(info);
  if (!outer || outer->tag != DerSequence) return false;
  // The order of these two calls matters: each takes the next element of the same view, first the
  // algorithm identifier, then the BIT STRING with the key.
  std::optional<DerElement> identifier = takeElement(outer->value);
  std::optional<DerElement> key = takeElement(outer->value);
  if (!identifier || identifier->tag != DerSequence || !key || key->tag != 0x03) return false;
  std::optional<DerElement> oid = takeElement(identifier->value);
  if (!oid || oid->tag != 0x06) return false;
  std::string algorithm = dottedIdentifier(oid->value);
  if (algorithm == RsaKey || algorithm == RsaPss) return rsaModulusBits(key->value) >= 2048;
  if (algorithm == EcKey) {
    // The identifier's view now stands behind the algorithm's OID, at its parameters. A curve
    // spelled out by its numbers instead of named by an OID fails the tag test.
    std::optional<DerElement> curve = takeElement(identifier->value);
    if (!curve || curve->tag != 0x06) return false;
    std::string name = dottedIdentifier(curve->value);
    return std::find(std::begin(NamedCurves), std::end(NamedCurves), name) != std::end(NamedCurves);
  }
  return algorithm == Ed25519 || algorithm == Ed448;
}

bool strongSignature(const platform::ChainCertificate& certificate) {
  static constexpr std::string_view Strong[] = {
      "1.2.840.113549.1.1.11",
      "1.2.840.113549.1.1.12",
      "1.2.840.113549.1.1.13",  // RSA SHA-2
      "1.2.840.10045.4.3.2",
      "1.2.840.10045.4.3.3",
      "1.2.840.10045.4.3.4",  // ECDSA SHA-2
      Ed25519,
      Ed448,
  };
  static constexpr std::string_view StrongPssHashes[] = {
      "2.16.840.1.101.3.4.2.1", "2.16.840.1.101.3.4.2.2", "2.16.840.1.101.3.4.2.3",   // SHA-2
      "2.16.840.1.101.3.4.2.8", "2.16.840.1.101.3.4.2.9", "2.16.840.1.101.3.4.2.10",  // SHA-3
  };
  std::string_view algorithm = certificate.signatureAlgorithm;
  // The PSS identifier does not tell which hash is used, so the parameters have to be read. An
  // empty result from pssHash matches no entry and counts as weak.
  if (algorithm == RsaPss) {
    std::string hash = pssHash(certificate.signatureParameters);
    return std::find(std::begin(StrongPssHashes), std::end(StrongPssHashes), hash) !=
           std::end(StrongPssHashes);
  }
  return std::find(std::begin(Strong), std::end(Strong), algorithm) != std::end(Strong);
}

std::string lowerWithoutTrailingDot(std::string_view name) {
  // Only one dot goes: "Example.COM." becomes "example.com", and "." becomes empty, which
  // nameMatches refuses.
  if (name.ends_with('.')) name.remove_suffix(1);
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), toAsciiLower);
  return lower;
}

bool hasHighByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; });
}

bool nameMatches(std::string_view host, std::string_view entry) {
  if (hasHighByte(host) || hasHighByte(entry)) return false;
  std::string wanted = lowerWithoutTrailingDot(host);
  std::string pattern = lowerWithoutTrailingDot(entry);
  if (wanted.empty() || pattern.empty()) return false;
  if (!pattern.starts_with("*."))
    return pattern.find('*') == std::string::npos && wanted == pattern;
  std::string_view rest = std::string_view(pattern).substr(1);  // ".example.com"
  // Never "*.tld": the wildcard needs at least two labels after it.
  if (rest.find('*') != std::string_view::npos || rest.find('.', 1) == std::string_view::npos)
    return false;
  // The wildcard stands for exactly one non-empty label. Against "*.example.com", "a.example.com"
  // leaves ".example.com" and matches, while "a.b.example.com" leaves ".b.example.com" and
  // "example.com" leaves ".com", and both fail.
  std::size_t firstDot = wanted.find('.');
  return firstDot != 0 && firstDot != std::string::npos && wanted.substr(firstDot) == rest;
}

// The result that names a weak chain; none for a strong one.
std::optional<TlsResult> weaknessOf(ChainStrength strength) {
  switch (strength) {
    case ChainStrength::Strong:
      break;
    case ChainStrength::WeakKey:
      return TlsResult::WeakKey;
    case ChainStrength::WeakSignature:
      return TlsResult::WeakSignature;
  }
  return std::nullopt;
}

// A chain the system refused: the relay's own rule names a weak algorithm the same way on every
// system (Windows reports a weak key as a weak signature), else the system's word stands.
TlsResult chainFailure(const platform::TlsHandshake& handshake, TlsMode mode) {
  // judgeChain calls an empty chain a weak key, which would hide the system's own reason, so it is
  // asked only when there are certificates.
  if (!handshake.chain.empty())
    if (std::optional<TlsResult> weak = weaknessOf(judgeChain(handshake.chain, mode))) return *weak;
  switch (handshake.failure) {
    case platform::TlsFailure::WeakKey:
      return TlsResult::WeakKey;
    case platform::TlsFailure::WeakSignature:
      return TlsResult::WeakSignature;
    default:
      return TlsResult::Untrusted;
  }
}

}  // namespace

TlsResult tlsVerdict(const platform::TlsHandshake& handshake, TlsMode mode, const TlsPeer& peer,
                     const std::vector<KeyPin>& pins) {
  switch (handshake.failure) {
    case platform::TlsFailure::None:
      break;
    case platform::TlsFailure::HandshakeFailed:
      return TlsResult::HandshakeFailed;
    case platform::TlsFailure::Untrusted:
    case platform::TlsFailure::WeakKey:
    case platform::TlsFailure::WeakSignature:
      return chainFailure(handshake, mode);
    case platform::TlsFailure::ProtocolTooOld:
      return TlsResult::ProtocolTooOld;
    case platform::TlsFailure::PlainServer:
      return TlsResult::PlainServer;
    case platform::TlsFailure::TimedOut:
      return TlsResult::TimedOut;
  }
  // The pin is compared before the strength, so a wrong key is reported as a mismatch even if it
  // is also weak. A handshake without a key pin never matches.
  if (mode == TlsMode::Pin) {
    bool pinned =
        handshake.hasKeyPin && std::find(pins.begin(), pins.end(), handshake.keyPin) != pins.end();
    if (!pinned) return TlsResult::PinMismatch;
  }
  if (std::optional<TlsResult> weak = weaknessOf(judgeChain(handshake.chain, mode))) return *weak;
  // In pin mode the key itself identifies the server, so the certificate's names are not
  // consulted.
  if (mode == TlsMode::Pin) return TlsResult::Verified;
  std::optional<PeerNames> names = readSubjectAltNames(handshake.subjectAltNames);
  // Names that cannot be parsed and names that do not match both end as NameMismatch. An address
  // with a zone is refused without a comparison.
  bool named = names && (peer.isAddress ? !peer.zoned && addressMatches(peer.addressBytes, *names)
                                        : hostMatches(peer.host, *names));
  return named ? TlsResult::Verified : TlsResult::NameMismatch;
}

// Pins decide the mode by themselves: a valid list selects Pin whether or not `tls` is given.
// Without pins, `tls` selects Roots and its absence Off.
TlsSettingsRead readTlsSettings(const std::optional<std::string>& tls,
                                const std::optional<std::string>& pins) {
  TlsSettingsRead read;
  // "1" is the one accepted value; "0" or an empty text is an error, not a way to switch off.
  // Entry 0 marks an error in the option as a whole, as pin entries count from 1.
  if (tls && *tls != "1") {
    read.error = TlsSettingsError{std::string(options::Tls.name), 0};
    return read;
  }
  if (pins) {
    std::optional<int> badEntry = readPinList(*pins, read.settings.pins);
    if (badEntry) {
      read.error = TlsSettingsError{std::string(options::TlsPin.name), *badEntry};
      // readPinList may have stored the good entries ahead of the bad one; an error must not leave
      // a partial list behind.
      read.settings.pins.clear();
      return read;
    }
    read.settings.mode = TlsMode::Pin;
    return read;
  }
  read.settings.mode = tls ? TlsMode::Roots : TlsMode::Off;
  return read;
}

std::optional<platform::Thumbprint> readThumbprint(std::string_view text) {
  constexpr std::string_view LeftToRightMark = "\xE2\x80\x8E";
  // This invisible mark can come along when a thumbprint is copied from a window. It is dropped
  // only at the very front; elsewhere its bytes fail the digit test.
  if (text.starts_with(LeftToRightMark)) text.remove_prefix(LeftToRightMark.size());
  platform::Thumbprint thumbprint{};
  std::size_t digits = 0;
  for (char c : text) {
    if (c == ' ') continue;
    int value = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    // The count is tested before the write, so a surplus digit is refused instead of landing past
    // the array's end.
    if (value < 0 || digits == thumbprint.size() * 2) return std::nullopt;
    // The first digit of a pair is shifted up by the second: "3F" stores 3, then 3 << 4 | 15 =
    // 0x3F.
    thumbprint[digits / 2] = static_cast<unsigned char>(thumbprint[digits / 2] << 4 | value);
    ++digits;
  }
  if (digits != thumbprint.size() * 2) return std::nullopt;
  return thumbprint;
}

// The inverse of decodePin, with the prefix that readPinList expects.
std::string pinText(const KeyPin& pin) {
  std::string text(PinPrefix);
  for (std::size_t i = 0; i < pin.size(); i += 3) {
    std::uint32_t group = static_cast<std::uint32_t>(pin[i]) << 16;
    if (i + 1 < pin.size()) group |= static_cast<std::uint32_t>(pin[i + 1]) << 8;
    if (i + 2 < pin.size()) group |= pin[i + 2];
    // A group of n bytes fills n + 1 characters and the rest is '='. The 32 bytes of a pin make
    // ten full groups and one of two bytes, which gives three characters and one "=", 44 in all.
    std::size_t present = std::min<std::size_t>(pin.size() - i, 3);
    for (std::size_t k = 0; k < 4; ++k)
      text += k <= present ? Base64Alphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
  }
  return text;
}

std::string sniName(std::string_view host) {
  // nameMatches refuses such a host as well, so it could not be verified by name in any case.
  if (hasHighByte(host)) return "";
  if (host.ends_with('.')) host.remove_suffix(1);
  return std::string(host);
}

// An empty input gives an empty set of names, while nothing is returned for malformed data. One
// bad entry rejects the whole list, even if good names came before it.
std::optional<PeerNames> readSubjectAltNames(std::string_view der) {
  PeerNames names;
  if (der.empty()) return names;
  std::optional<DerElement> sequence = takeElement(der);
  // After the sequence is taken, `der` must be empty, so trailing bytes are refused, as is a
  // sequence without entries.
  if (!sequence || sequence->tag != DerSequence || !der.empty() || sequence->value.empty())
    return std::nullopt;
  std::string_view entries = sequence->value;
  while (!entries.empty()) {
    std::optional<DerElement> entry = takeElement(entries);
    // Every GeneralName is context-specific; anything else is no subject-alternative-name.
    if (!entry || (entry->tag & 0xC0) != 0x80) return std::nullopt;
    if (entry->tag == DnsNameTag) names.dnsNames.emplace_back(entry->value);
    if (entry->tag == IpAddressTag) {
      // An IPv4 address has 4 bytes and an IPv6 address 16. Other kinds of name pass through the
      // loop without being stored.
      if (entry->value.size() != 4 && entry->value.size() != 16) return std::nullopt;
      names.ipAddresses.emplace_back(entry->value);
    }
  }
  return names;
}

bool hostMatches(std::string_view host, const PeerNames& names) {
  return std::any_of(names.dnsNames.begin(), names.dnsNames.end(),
                     [&](const std::string& entry) { return nameMatches(host, entry); });
}

// Compares raw bytes, so a 4-byte address never equals a 16-byte entry, even one that maps the
// same IPv4 address.
bool addressMatches(std::string_view address, const PeerNames& names) {
  return std::find(names.ipAddresses.begin(), names.ipAddresses.end(), address) !=
         names.ipAddresses.end();
}

ChainStrength judgeChain(const std::vector<platform::ChainCertificate>& chain, TlsMode mode) {
  // Nothing to judge is never taken for strong.
  if (chain.empty()) return ChainStrength::WeakKey;
  // Only the server's own certificate, first in the chain, matters to a pin; signatures and
  // issuers are left out of the judgement.
  if (mode == TlsMode::Pin)
    return strongKey(chain[0]) ? ChainStrength::Strong : ChainStrength::WeakKey;
  // Keys are judged across the whole chain before signatures, so a chain with both faults is
  // reported as WeakKey.
  if (!std::all_of(chain.begin(), chain.end(), strongKey)) return ChainStrength::WeakKey;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    // A self-signed certificate at the end vouches for itself, so its signature adds no trust and
    // may be weak. In a chain of three with a self-signed root, the signatures at 0 and 1 are
    // checked and the one at 2 is skipped; its key was still judged above.
    bool anchorsOwn = i + 1 == chain.size() && chain[i].selfSigned;
    if (!anchorsOwn && !strongSignature(chain[i])) return ChainStrength::WeakSignature;
  }
  return ChainStrength::Strong;
}

}  // namespace plomir
