#include "src/exchange/tls_policy.h"

#include <gtest/gtest.h>

namespace plomir {
namespace {

// The SHA-256 of "abc", as base64 and as bytes.
constexpr const char* AbcPin = "sha256//ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=";
constexpr KeyPin AbcBytes = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                             0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                             0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
constexpr const char* ZeroPin = "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";

TEST(ReadTlsSettings, TakesTheSwitchAndPinListsAndNamesTheFirstBadEntry) {
  struct Case {
    const char* name;
    std::optional<std::string> tls;
    std::optional<std::string> pins;
    TlsMode mode;
    std::size_t pinCount;
    std::string badVariable;  // empty: well formed
    int badEntry;
  };
  std::string two = std::string(AbcPin) + ";" + ZeroPin;
  for (const Case& c : {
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
    EXPECT_EQ(read.error ? read.error->entry : 0, c.badEntry) << c.name;
  }
}

TEST(ReadTlsSettings, DecodesAPinToItsBytesAndBack) {
  TlsSettingsRead read = readTlsSettings(std::nullopt, AbcPin);
  ASSERT_EQ(read.settings.pins.size(), 1u);
  EXPECT_EQ(read.settings.pins[0], AbcBytes);
  EXPECT_EQ(pinText(AbcBytes), AbcPin);
}

TEST(HostMatches, FollowsTheNameRules) {
  struct Case {
    const char* host;
    std::vector<std::string> dns;
    std::vector<std::string> ips;
    bool matches;
  };
  const std::string loopback4("\x7f\x00\x00\x01", 4);
  const std::string loopback6 = std::string(15, '\0') + "\x01";
  const std::string mapped = std::string(10, '\0') + std::string("\xff\xff\x7f\x00\x00\x01", 6);
  for (const Case& c : {
           Case{"relay.example.com", {"relay.example.com"}, {}, true},
           Case{"RELAY.Example.COM", {"relay.example.com"}, {}, true},
           Case{"relay.example.com.", {"relay.example.com"}, {}, true},
           Case{"relay.example.com", {"relay.example.com."}, {}, true},
           Case{"relay.example.com", {"other.example.com", "relay.example.com"}, {}, true},
           Case{"relay.example.com", {"example.com"}, {}, false},
           Case{"relay.example.com", {}, {loopback4}, false},
           Case{"a.example.com", {"*.example.com"}, {}, true},
           Case{"a.b.example.com", {"*.example.com"}, {}, false},
           Case{"example.com", {"*.example.com"}, {}, false},
           Case{"a.com", {"*.com"}, {}, false},
           Case{"ab.example.com", {"a*.example.com"}, {}, false},
           Case{"a.example.com", {"a.*.com"}, {}, false},
           Case{"*.example.com", {"*.example.com"}, {}, true},
           Case{"r\xc3\xa9lay.example.com", {"r\xc3\xa9lay.example.com"}, {}, false},
           Case{"127.0.0.1", {}, {loopback4}, true},
           Case{"127.0.0.1", {"127.0.0.1"}, {}, false},
           Case{"127.0.0.2", {}, {loopback4}, false},
           Case{"::1", {}, {loopback6}, true},
           Case{"0:0:0:0:0:0:0:1", {}, {loopback6}, true},
           Case{"::ffff:127.0.0.1", {}, {mapped}, true},
           Case{"::ffff:127.0.0.1", {}, {loopback4}, false},
           Case{"fe80::1%eth0",
                {},
                {std::string("\xfe\x80", 2) + std::string(13, '\0') + "\x01"},
                false},
           Case{"::1", {"*.1"}, {}, false},
       }) {
    EXPECT_EQ(hostMatches(c.host, PeerNames{c.dns, c.ips}), c.matches) << c.host;
  }
}

TEST(BinaryAddress, ReadsIPv4AndIPv6TextOnly) {
  EXPECT_EQ(binaryAddress("10.1.2.3"), std::string("\x0a\x01\x02\x03", 4));
  EXPECT_EQ(binaryAddress("1:2::"), std::string("\x00\x01\x00\x02", 4) + std::string(12, '\0'));
  EXPECT_EQ(binaryAddress("::"), std::string(16, '\0'));
  for (const char* bad : {"1:2:3:4:5:6:7:8:9", "1::2::3", "12345::", "1:2:3:4:5:6:7:", "name",
                          "256.1.1.1", "1:2:3:4:5:6:7:8::"})
    EXPECT_FALSE(binaryAddress(bad).has_value()) << bad;
  EXPECT_FALSE(isServerName("::1"));
  EXPECT_FALSE(isServerName("127.0.0.1"));
  EXPECT_TRUE(isServerName("localhost"));
}

}  // namespace
}  // namespace plomir
