/*
 * Pins down, row by row, how a TLS server is accepted or refused, from the settings text to the
 * final verdict. The early tests cover the text forms: switch, pins, thumbprints, host names. The
 * later ones build DER by hand for the name parser and the chain rule, and the last fills in a
 * handshake struct and asks tlsVerdict, which brings names, pins and key strength together. Most
 * checks in the loops are EXPECTs, so one bad row does not hide the rest; an ASSERT stands where
 * the next step would use a missing value. The tests share constants only and can run in any
 * order.
 */
#include "src/exchange/tls_policy.h"

#include <gtest/gtest.h>

#include "tests/support/key_info.h"

namespace plomir {
namespace {

using testing::ecKey;
using testing::keyInfo;
using testing::rsaKey;

// The SHA-256 of "abc", as base64 and as bytes.
constexpr const char* AbcPin = "sha256//ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=";
// The same digest as AbcPin, written out by hand so that decoding is checked against fixed bytes
// and not against the encoder. The first group shows the relation: "ungW" is 46, 39, 32, 22 in
// base64, which packs into ba 78 16.
constexpr KeyPin AbcBytes = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                             0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                             0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
constexpr const char* ZeroPin = "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";

// The values are passed in as optionals, so unset (nullopt) and set but empty ("") stay distinct:
// an unset switch is fine, an empty one is an error.
TEST(ReadTlsSettings, TakesTheSwitchAndPinListsAndNamesTheFirstBadEntry) {
  struct Case {
    const char* name;
    std::optional<std::string> tls;
    // An unset list leaves TLS to the switch; an empty one counts as a single bad entry, so it is
    // refused at position 1.
    std::optional<std::string> pins;
    TlsMode mode;
    std::size_t pinCount;
    std::string badVariable;  // empty: well formed
    // Stays 0 both for a well-formed row and for a bad PLOMIR_TLS, so only badVariable tells those
    // two apart.
    int badEntry;
  };
  std::string two = std::string(AbcPin) + ";" + ZeroPin;
  for (const Case& c : {
           // An error leaves the mode Off with no pins, even if part of the input was good: AbcPin
           // followed by ";" has a valid first entry, yet the expected count is 0 and the error
           // points at entry 2. A bad switch also wins over a good pin, as in "switch 0 with a
           // pin". The loose-bits row ends in "Fa1=" instead of "Fa0=": both give the bytes 15 ad,
           // but 1 is 110101 and leaves a set bit beyond the last byte, so a pin has exactly one
           // accepted spelling.
           Case{"neither", std::nullopt, std::nullopt, TlsMode::Off, 0, "", 0},
           Case{"switch", "1", std::nullopt, TlsMode::Roots, 0, "", 0},
           Case{"pin alone", std::nullopt, AbcPin, TlsMode::Pin, 1, "", 0},
           Case{"pin and switch", "1", AbcPin, TlsMode::Pin, 1, "", 0},
           Case{"two pins", std::nullopt, two, TlsMode::Pin, 2, "", 0},
           Case{"switch yes", "yes", std::nullopt, TlsMode::Off, 0, "PLOMIR_TLS", 0},
           Case{"switch empty", "", std::nullopt, TlsMode::Off, 0, "PLOMIR_TLS", 0},
           Case{"switch fullwidth", "\xef\xbc\x91", std::nullopt, TlsMode::Off, 0, "PLOMIR_TLS", 0},
           Case{"switch 0 with a pin", "0", AbcPin, TlsMode::Off, 0, "PLOMIR_TLS", 0},
           Case{"empty pin list", std::nullopt, "", TlsMode::Off, 0, "PLOMIR_TLS_PIN", 1},
           Case{"empty second entry", std::nullopt, std::string(AbcPin) + ";", TlsMode::Off, 0,
                "PLOMIR_TLS_PIN", 2},
           Case{"upper-case prefix", std::nullopt,
                "SHA256//ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=", TlsMode::Off, 0,
                "PLOMIR_TLS_PIN", 1},
           Case{"space after the separator", std::nullopt, std::string(AbcPin) + "; " + ZeroPin,
                TlsMode::Off, 0, "PLOMIR_TLS_PIN", 2},
           Case{"43 characters", std::nullopt,
                "sha256//ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0", TlsMode::Off, 0,
                "PLOMIR_TLS_PIN", 1},
           Case{"url-safe alphabet", std::nullopt,
                "sha256//ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0=", TlsMode::Off, 0,
                "PLOMIR_TLS_PIN", 1},
           Case{"loose trailing bits", std::nullopt,
                "sha256//ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa1=", TlsMode::Off, 0,
                "PLOMIR_TLS_PIN", 1},
           Case{"a file form", std::nullopt, "/etc/pin.der", TlsMode::Off, 0, "PLOMIR_TLS_PIN", 1},
       }) {
    TlsSettingsRead read = readTlsSettings(c.tls, c.pins);
    EXPECT_EQ(read.settings.mode, c.mode) << c.name;
    EXPECT_EQ(read.settings.pins.size(), c.pinCount) << c.name;
    EXPECT_EQ(read.error ? read.error->variable : "", c.badVariable) << c.name;
    // The position counts from 1 and names the first bad entry, so a reader of the error can find
    // it in a long list.
    EXPECT_EQ(read.error ? read.error->entry : 0, c.badEntry) << c.name;
  }
}

TEST(ReadTlsSettings, DecodesAPinToItsBytesAndBack) {
  TlsSettingsRead read = readTlsSettings(std::nullopt, AbcPin);
  // Must stop the test on failure, since the next line indexes the first pin.
  ASSERT_EQ(read.settings.pins.size(), 1u);
  EXPECT_EQ(read.settings.pins[0], AbcBytes);
  EXPECT_EQ(pinText(AbcBytes), AbcPin);
}

// Names only: whether a host is an address is the system's numeric parse (TlsVerdict below).
// As certmgr, PowerShell and a copy from certmgr's field give it; anything else is refused,
// since a thumbprint read wrongly would name no certificate at all.
TEST(ReadThumbprint, TakesTheFormsCertificateToolsShow) {
  // Exactly 40 digits; the refused forms below are cut from it, so their lengths depend on that.
  const std::string Upper = "3B1EF4A2C9D07E5F6A8B9C0D1E2F3A4B5C6D7E8F";
  // Four spellings of one thumbprint. The last begins with the three UTF-8 bytes of U+200E, the
  // invisible left-to-right mark; they sit in a literal of their own because a hex escape would
  // swallow the hex digits that follow it.
  for (std::string text :
       {Upper, std::string("3b1ef4a2c9d07e5f6a8b9c0d1e2f3a4b5c6d7e8f"),
        std::string("3b 1e f4 a2 c9 d0 7e 5f 6a 8b 9c 0d 1e 2f 3a 4b 5c 6d 7e 8f"),
        "\xE2\x80\x8E" + Upper}) {
    std::optional<platform::Thumbprint> read = readThumbprint(text);
    ASSERT_TRUE(read) << text;
    // Comparing the printed form shows that case, spaces and the mark leave no trace in the parsed
    // value.
    EXPECT_EQ(platform::thumbprintText(*read), Upper);
  }
  // Several of these are 40 characters long and fail on one character only: "0x" plus 38 digits,
  // or 39 digits plus "G" or ":". A length check alone would let them through, and a colon is not
  // skipped the way a space is. The mark with nothing after it is refused as well.
  for (std::string text :
       {std::string(""), Upper.substr(1), Upper + "0", "0x" + Upper.substr(2),
        Upper.substr(1) + "G", Upper.substr(1) + ":", "sha1:" + Upper, std::string("\xE2\x80\x8E")})
    EXPECT_FALSE(readThumbprint(text)) << text;
}

TEST(HostMatches, FollowsTheNameRules) {
  struct Case {
    const char* host;
    std::vector<std::string> dns;
    std::vector<std::string> ips;
    bool matches;
  };
  for (const Case& c : {
           // Rows come in near pairs that fix the edges of the wildcard: "*.example.com" takes
           // a.example.com, but neither a.b.example.com (two labels for one star) nor example.com
           // (none). "*.com" has only two labels and matches nothing here. In the last row host
           // and entry are byte for byte equal and still do not match, because both hold bytes of
           // 0x80 or more.
           Case{"relay.example.com", {"relay.example.com"}, {}, true},
           Case{"RELAY.Example.COM", {"relay.example.com"}, {}, true},
           Case{"relay.example.com.", {"relay.example.com"}, {}, true},
           Case{"relay.example.com", {"relay.example.com."}, {}, true},
           Case{"relay.example.com", {"other.example.com", "relay.example.com"}, {}, true},
           Case{"relay.example.com", {"example.com"}, {}, false},
           Case{"a.example.com", {"*.example.com"}, {}, true},
           Case{"a.b.example.com", {"*.example.com"}, {}, false},
           Case{"example.com", {"*.example.com"}, {}, false},
           Case{"a.com", {"*.com"}, {}, false},
           Case{"ab.example.com", {"a*.example.com"}, {}, false},
           Case{"a.example.com", {"a.*.com"}, {}, false},
           Case{"*.example.com", {"*.example.com"}, {}, true},
           Case{"r\xc3\xa9lay.example.com", {"r\xc3\xa9lay.example.com"}, {}, false},
       }) {
    EXPECT_EQ(hostMatches(c.host, PeerNames{c.dns, c.ips}), c.matches) << c.host;
  }
}

// RFC 6066: a name in ASCII without the trailing dot; never an address. Servers abort the
// handshake on anything else.
TEST(SniName, IsAnAsciiNameWithoutItsTrailingDot) {
  struct Case {
    std::string host;
    std::string sni;
  };
  for (const Case& c : {
           // Upper case is passed on as given, since only the trailing dot is removed. A name
           // already in its "xn--" form is plain ASCII and goes out unchanged, while the raw UTF-8
           // one gives an empty string.
           Case{"relay.example", "relay.example"},
           Case{"relay.example.", "relay.example"},
           Case{"RELAY.Example", "RELAY.Example"},
           Case{"xn--rl-4ka.example", "xn--rl-4ka.example"},
           Case{"r\xc3\xa9lay.example", ""},
       }) {
    EXPECT_EQ(sniName(c.host), c.sni) << c.host;
  }
}

// The extension's bytes as certificates carry them; one parser for both systems.
TEST(ReadSubjectAltNames, TakesDnsAndIpEntriesByteForByteAndRefusesAnythingMalformed) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    // Values with a NUL inside need the s suffix, or the string would end at the first NUL. A
    // literal is split where text after an escape starts with a hex digit: "\x03" followed by
    // "a@b" in one piece would read the a as part of the escape.
    std::string der;
    // An empty optional means the value was refused; an empty PeerNames means it was fine and held
    // no entries, as when there is no extension.
    std::optional<PeerNames> names;
  };
  // Above 127, so its length no longer fits the one-byte form. It is written 81 c8 (200), and the
  // sequence around it 81 cb: 203, for the tag, two length bytes and the name.
  std::string longName(200, 'a');
  for (const Case& c : {
           // In the good rows the lengths add up: "name and address" is 2+4 bytes for the name and
           // 2+4 for the address, 12 in all, hence 0x0c. The refused rows mostly break one thing
           // each. One wrong byte refuses the whole value, so names read before the damage are
           // never returned. A length of 4 written in the long form is refused too, because DER
           // allows only the shortest form.
           Case{"no extension", "", PeerNames{}},
           Case{"one name", "\x30\x06\x82\x04host"s, PeerNames{{"host"}, {}}},
           Case{"name and address", "\x30\x0c\x82\x04host\x87\x04\x7f\x00\x00\x01"s,
                PeerNames{{"host"}, {"\x7f\x00\x00\x01"s}}},
           Case{"IPv6 address", "\x30\x12\x87\x10"s + std::string(15, '\0') + "\x01",
                PeerNames{{}, {std::string(15, '\0') + "\x01"}}},
           Case{"embedded NUL kept", "\x30\x0a\x82\x08victim\x00x"s,
                PeerNames{{"victim\x00x"s}, {}}},
           Case{"other entries skipped",
                "\x30\x11\x81\x03"
                "a@b\xa4\x02\x30\x00\x86\x02u:\x82\x02ok"s,
                PeerNames{{"ok"}, {}}},
           Case{"long form length", "\x30\x81\xcb\x82\x81\xc8"s + longName,
                PeerNames{{longName}, {}}},
           Case{"not a sequence", "\x31\x06\x82\x04host"s, std::nullopt},
           Case{"empty sequence", "\x30\x00"s, std::nullopt},
           Case{"entry runs past the end", "\x30\x06\x82\x05host"s, std::nullopt},
           Case{"sequence runs past the end", "\x30\x07\x82\x04host"s, std::nullopt},
           Case{"bytes after the sequence", "\x30\x06\x82\x04hostX"s, std::nullopt},
           Case{"universal entry", "\x30\x06\x16\x04host"s, std::nullopt},
           Case{"address of 5 bytes", "\x30\x07\x87\x05\x01\x02\x03\x04\x05"s, std::nullopt},
           Case{"long form for a short length", "\x30\x07\x82\x81\x04host"s, std::nullopt},
           Case{"indefinite length", "\x30\x80\x82\x04host\x00\x00"s, std::nullopt},
           Case{"multi-byte tag", "\x30\x07\x9f\x1f\x04host"s, std::nullopt},
       }) {
    std::optional<PeerNames> names = readSubjectAltNames(c.der);
    ASSERT_EQ(names.has_value(), c.names.has_value()) << c.name;
    // Both sides are empty here, as the ASSERT has shown, so there is nothing to compare.
    if (!names) continue;
    EXPECT_EQ(names->dnsNames, c.names->dnsNames) << c.name;
    EXPECT_EQ(names->ipAddresses, c.names->ipAddresses) << c.name;
  }
}

// Comparing as C strings would stop at the NUL and see victim.example, a name the certificate was
// not issued for.
TEST(HostMatches, AnEmbeddedNulNeverMatchesTheShorterName) {
  using namespace std::string_literals;
  // The lengths have to be right because the result is dereferenced at once: 14 bytes, the NUL and
  // 13 more make 28 (0x1c), and the entry's two header bytes bring the sequence to 30 (0x1e).
  PeerNames names = *readSubjectAltNames("\x30\x1e\x82\x1cvictim.example\x00.evil.example"s);
  EXPECT_FALSE(hostMatches("victim.example", names));
}

// One algorithm rule for both systems, judged on what the certificates state.
TEST(JudgeChain, WantsStrongKeysAndSignaturesButNotTheAnchorsOwnSignature) {
  using namespace std::string_literals;
  using platform::ChainCertificate;
  // Signature algorithms are given as dotted text, key algorithms and curves as encoded DER
  // identifiers. Both forms appear for Ed25519: in the key below, 2B is 1.3 (40 + 3), 65 is 101
  // and 70 is 112.
  const std::string ed = "1.3.101.112";
  const std::string p256 = "\x06\x08\x2A\x86\x48\xCE\x3D\x03\x01\x07";
  const std::string p384 = "\x06\x05\x2B\x81\x04\x00\x22"s;
  const std::string p224 = "\x06\x05\x2B\x81\x04\x00\x21"s;
  const std::string ed25519Key = keyInfo("\x06\x03\x2B\x65\x70", std::string(32, '\x22'));
  const std::string dsaKey = keyInfo("\x06\x07\x2A\x86\x48\xCE\x38\x04\x01", "\x02\x01\x05");
  const std::string sha256Rsa = "1.2.840.113549.1.1.11", sha1Rsa = "1.2.840.113549.1.1.5";
  // This identifier says nothing about the hash, which stands in the parameters, so a PSS
  // signature can be judged only with both. An empty parameter sequence means the standard's
  // default, SHA-1, and is weak.
  const std::string pss = "1.2.840.113549.1.1.10";
  // RSASSA-PSS-params naming SHA-256, and naming SHA-1.
  const std::string pssSha256 =
      "\x30\x11\xa0\x0f\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00"s;
  const std::string pssSha1 = "\x30\x0d\xa0\x0b\x30\x09\x06\x05\x2b\x0e\x03\x02\x1a\x05\x00"s;
  // The final false marks the certificate as not self-signed, so its signature is always judged in
  // Roots mode.
  auto signedBy = [&](std::string key, std::string signature, std::string params = "") {
    return ChainCertificate{key, signature, params, false};
  };
  // Strong in both key and signature, so a weak result in a row comes from the certificates before
  // it.
  ChainCertificate anchor{rsaKey(4096), sha256Rsa, "", true};
  ChainCertificate anchorSha1{rsaKey(4096), sha1Rsa, "", true};
  struct Case {
    const char* name;
    std::vector<ChainCertificate> chain;
    TlsMode mode;
    ChainStrength strength;
  };
  for (const Case& c : {
           // Chains run from the server's certificate to the anchor. Doubt counts as weak: a key
           // cut to 40 bytes and an empty chain both give WeakKey. In the DSA row neither key nor
           // signature is of an accepted kind, and the key is what gets reported. Being last does
           // not excuse a SHA-1 signature; the certificate must also be self-signed. The same
           // SHA-1 leaf is weak under Roots and strong under Pin, where only its key matters.
           Case{"RSA 2048, SHA-256",
                {signedBy(rsaKey(2048), sha256Rsa), anchor},
                TlsMode::Roots,
                ChainStrength::Strong},
           Case{"RSA 1024 leaf",
                {signedBy(rsaKey(1024), sha256Rsa), anchor},
                TlsMode::Roots,
                ChainStrength::WeakKey},
           Case{"RSA 1024 intermediate",
                {signedBy(rsaKey(2048), sha256Rsa), signedBy(rsaKey(1024), sha256Rsa), anchor},
                TlsMode::Roots,
                ChainStrength::WeakKey},
           Case{"P-256",
                {signedBy(ecKey(p256), "1.2.840.10045.4.3.2"), anchor},
                TlsMode::Roots,
                ChainStrength::Strong},
           Case{"P-384",
                {signedBy(ecKey(p384), "1.2.840.10045.4.3.3"), anchor},
                TlsMode::Roots,
                ChainStrength::Strong},
           Case{"RSA 2047 leaf",
                {signedBy(rsaKey(2047), sha256Rsa), anchor},
                TlsMode::Roots,
                ChainStrength::WeakKey},
           Case{"a key that cannot be read",
                {signedBy(rsaKey(2048).substr(0, 40), sha256Rsa), anchor},
                TlsMode::Roots,
                ChainStrength::WeakKey},
           Case{"pinned P-256",
                {signedBy(ecKey(p256), "1.2.840.10045.4.3.2")},
                TlsMode::Pin,
                ChainStrength::Strong},
           Case{"P-224",
                {signedBy(ecKey(p224), "1.2.840.10045.4.3.2"), anchor},
                TlsMode::Roots,
                ChainStrength::WeakKey},
           Case{"Ed25519",
                {signedBy(ed25519Key, ed), anchor},
                TlsMode::Roots,
                ChainStrength::Strong},
           Case{"DSA",
                {signedBy(dsaKey, "2.16.840.1.101.3.4.3.2"), anchor},
                TlsMode::Roots,
                ChainStrength::WeakKey},
           Case{"SHA-1",
                {signedBy(rsaKey(2048), sha1Rsa), anchor},
                TlsMode::Roots,
                ChainStrength::WeakSignature},
           Case{"MD5",
                {signedBy(rsaKey(2048), "1.2.840.113549.1.1.4"), anchor},
                TlsMode::Roots,
                ChainStrength::WeakSignature},
           Case{"SHA-224",
                {signedBy(rsaKey(2048), "1.2.840.113549.1.1.14"), anchor},
                TlsMode::Roots,
                ChainStrength::WeakSignature},
           Case{"ECDSA with SHA-1",
                {signedBy(ecKey(p256), "1.2.840.10045.4.1"), anchor},
                TlsMode::Roots,
                ChainStrength::WeakSignature},
           Case{"PSS with SHA-256",
                {signedBy(rsaKey(2048), pss, pssSha256), anchor},
                TlsMode::Roots,
                ChainStrength::Strong},
           Case{"PSS with SHA-1",
                {signedBy(rsaKey(2048), pss, pssSha1), anchor},
                TlsMode::Roots,
                ChainStrength::WeakSignature},
           Case{"PSS with the default hash",
                {signedBy(rsaKey(2048), pss, "\x30\x00"s), anchor},
                TlsMode::Roots,
                ChainStrength::WeakSignature},
           Case{"anchor's own SHA-1 signature",
                {signedBy(rsaKey(2048), sha256Rsa), anchorSha1},
                TlsMode::Roots,
                ChainStrength::Strong},
           Case{"SHA-1 on a last certificate not self-signed",
                {signedBy(rsaKey(2048), sha256Rsa), signedBy(rsaKey(4096), sha1Rsa)},
                TlsMode::Roots,
                ChainStrength::WeakSignature},
           Case{"nothing described", {}, TlsMode::Roots, ChainStrength::WeakKey},
           Case{"pinned RSA 1024",
                {signedBy(rsaKey(1024), sha256Rsa)},
                TlsMode::Pin,
                ChainStrength::WeakKey},
           Case{"pinned key signed with SHA-1",
                {signedBy(rsaKey(2048), sha1Rsa)},
                TlsMode::Pin,
                ChainStrength::Strong},
       }) {
    EXPECT_EQ(judgeChain(c.chain, c.mode), c.strength) << c.name;
  }
}

TEST(TlsVerdict, NamesEachWayAServerIsRefusedAndVerifiesOnlyTheRightOne) {
  using namespace std::string_literals;
  using platform::TlsFailure;
  const platform::ChainCertificate strong{rsaKey(2048), "1.2.840.113549.1.1.11", "", true};
  const platform::ChainCertificate weakKey{rsaKey(1024), "1.2.840.113549.1.1.11", "", true};
  // 2+13 bytes for the name and 2+4 for the address make 21, hence 0x15.
  const std::string nameAndAddress = "\x30\x15\x82\x0drelay.example\x87\x04\x7f\x00\x00\x01"s;
  // The address as nine characters of text in a DNS entry, which must not vouch for an address
  // peer. The text is appended separately so that its digits do not run into the escape before it.
  const std::string addressAsName = "\x30\x0b\x82\x09"s + "127.0.0.1";
  const std::string loopback = "\x7f\x00\x00\x01"s;
  // Carries the very address the certificate lists, so the "another name" row, built the same way,
  // shows that a matching IP entry does not rescue a wrong host name.
  const TlsPeer name{"relay.example", false, loopback, false};
  const TlsPeer address{"127.0.0.1", true, loopback, false};
  const KeyPin key{1, 2, 3};
  struct Case {
    const char* name;
    TlsFailure failure;
    TlsMode mode;
    TlsPeer peer;
    std::string names;
    platform::ChainCertificate certificate;
    KeyPin keyPin;
    TlsResult result;
  };
  for (const Case& c : {
           // Rows are set up so that one fact decides. The zoned peer has the listed address bytes
           // and fails on the zone alone; "pinned" verifies with no names at all; "another key"
           // fails although the name matches; a pinned key that matches is still refused when
           // weak. The malformed names claim one byte of content and hold none, which ends as
           // NameMismatch. When the system reports a weak signature, the chain is judged again to
           // see whether the key is the real cause.
           Case{"name",
                TlsFailure::None,
                TlsMode::Roots,
                name,
                nameAndAddress,
                strong,
                {},
                TlsResult::Verified},
           Case{"address",
                TlsFailure::None,
                TlsMode::Roots,
                address,
                nameAndAddress,
                strong,
                {},
                TlsResult::Verified},
           Case{"address in a DNS entry only",
                TlsFailure::None,
                TlsMode::Roots,
                address,
                addressAsName,
                strong,
                {},
                TlsResult::NameMismatch},
           Case{"address with a zone",
                TlsFailure::None,
                TlsMode::Roots,
                TlsPeer{"fe80::1%eth0", true, loopback, true},
                nameAndAddress,
                strong,
                {},
                TlsResult::NameMismatch},
           Case{"another name",
                TlsFailure::None,
                TlsMode::Roots,
                TlsPeer{"other.example", false, loopback, false},
                nameAndAddress,
                strong,
                {},
                TlsResult::NameMismatch},
           Case{"malformed names",
                TlsFailure::None,
                TlsMode::Roots,
                name,
                "\x30\x01"s,
                strong,
                {},
                TlsResult::NameMismatch},
           Case{"weak key in a verified chain",
                TlsFailure::None,
                TlsMode::Roots,
                name,
                nameAndAddress,
                weakKey,
                {},
                TlsResult::WeakKey},
           Case{"pinned", TlsFailure::None, TlsMode::Pin, address, "", strong, key,
                TlsResult::Verified},
           Case{"another key", TlsFailure::None, TlsMode::Pin, name, nameAndAddress, strong,
                KeyPin{9}, TlsResult::PinMismatch},
           Case{"pinned weak key", TlsFailure::None, TlsMode::Pin, name, "", weakKey, key,
                TlsResult::WeakKey},
           Case{"untrusted",
                TlsFailure::Untrusted,
                TlsMode::Roots,
                name,
                "",
                strong,
                {},
                TlsResult::Untrusted},
           // Windows reports a weak key as a weak signature; the relay's rule names it.
           Case{"system's weak signature for a weak key",
                TlsFailure::WeakSignature,
                TlsMode::Roots,
                name,
                "",
                weakKey,
                {},
                TlsResult::WeakKey},
           Case{"system's weak signature",
                TlsFailure::WeakSignature,
                TlsMode::Roots,
                name,
                "",
                strong,
                {},
                TlsResult::WeakSignature},
           Case{"timed out",
                TlsFailure::TimedOut,
                TlsMode::Roots,
                name,
                "",
                strong,
                {},
                TlsResult::TimedOut},
           Case{"too old", TlsFailure::ProtocolTooOld, TlsMode::Pin, name, "", strong, key,
                TlsResult::ProtocolTooOld},
           Case{"plain",
                TlsFailure::PlainServer,
                TlsMode::Roots,
                name,
                "",
                strong,
                {},
                TlsResult::PlainServer},
           Case{"failed",
                TlsFailure::HandshakeFailed,
                TlsMode::Roots,
                name,
                "",
                strong,
                {},
                TlsResult::HandshakeFailed},
       }) {
    platform::TlsHandshake handshake;
    handshake.failure = c.failure;
    handshake.subjectAltNames = c.names;
    // A single self-signed certificate serves as server and anchor at once.
    handshake.chain = {c.certificate};
    handshake.hasKeyPin = true;
    handshake.keyPin = c.keyPin;
    // The expected key is second in the list, so a match must look past the first pin.
    EXPECT_EQ(tlsVerdict(handshake, c.mode, c.peer, {KeyPin{7}, key}), c.result) << c.name;
  }
}

}  // namespace
}  // namespace plomir
