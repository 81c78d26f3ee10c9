// Keys as certificates state them (DER SubjectPublicKeyInfo), for tests of the TLS policy.
#pragma once

#include <cstddef>
#include <string>

namespace plomir::testing {

// DER for the keys a certificate states: a tag and its content.
inline std::string der(unsigned char tag, const std::string& content) {
  std::string length;
  for (std::size_t left = content.size(); left > 0; left >>= 8)
    length.insert(length.begin(), static_cast<char>(left & 0xFF));
  if (content.size() >= 0x80)
    length.insert(length.begin(), static_cast<char>(0x80 | length.size()));
  if (content.size() < 0x80) length = std::string(1, static_cast<char>(content.size()));
  return std::string(1, static_cast<char>(tag)) + length + content;
}

inline std::string keyInfo(const std::string& algorithm, const std::string& key) {
  return der(0x30, der(0x30, algorithm) + der(0x03, std::string(1, '\0') + key));
}

inline const std::string RsaOid = "\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01";
inline const std::string EcOid = "\x06\x07\x2A\x86\x48\xCE\x3D\x02\x01";

// An RSA key whose modulus has exactly `bits` bits.
inline std::string rsaKey(int bits) {
  std::string modulus(static_cast<std::size_t>((bits + 7) / 8), '\0');
  modulus[0] = static_cast<char>(1 << ((bits - 1) % 8));
  modulus.insert(modulus.begin(), '\0');  // the sign byte
  return keyInfo(RsaOid + std::string("\x05\x00", 2),
                 der(0x30, der(0x02, modulus) + der(0x02, std::string("\x01\x00\x01", 3))));
}

// An EC key on the curve with this DER object identifier.
inline std::string ecKey(const std::string& curve) {
  return keyInfo(EcOid + curve, "\x04" + std::string(64, '\x11'));
}

}  // namespace plomir::testing
