// Any bytes as a certificate's subject-alternative-name extension: the parser never reads past
// them, and what it accepts is entries taken whole from inside them.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/exchange/tls_policy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view der(reinterpret_cast<const char*>(data), size);
  std::optional<plomir::PeerNames> names = plomir::readSubjectAltNames(der);
  if (!names) return 0;
  std::size_t total = 0;
  for (const auto& entry : names->dnsNames) total += entry.size();
  for (const auto& entry : names->ipAddresses) {
    if (entry.size() != 4 && entry.size() != 16) std::abort();
    total += entry.size();
  }
  if (total > size) std::abort();
  plomir::hostMatches("relay.example", *names);
  plomir::addressMatches(std::string_view("\x7f\x00\x00\x01", 4), *names);
  return 0;
}
