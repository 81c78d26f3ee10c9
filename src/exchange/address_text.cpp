/*
 * Judges a host by its spelling alone, with no lookup: four decimal parts ask for IPv4, text with
 * a colon for IPv6, and the rest counts as a name and gets both.
 */
#include "src/exchange/address_text.h"

#include <algorithm>
#include <array>
#include <string>

#include "src/base/ascii.h"

namespace plomir {
namespace {

using platform::AddressFamily;

bool isHexDigit(char c) {
  return isAsciiDigit(c) || (toAsciiLower(c) >= 'a' && toAsciiLower(c) <= 'f');
}

bool isIPv4Text(std::string_view host) {
  int parts = 0;
  // Runs while start equals the size too, so a trailing dot yields an empty part: "1.2.3." is
  // refused there, not counted as three parts.
  for (std::size_t start = 0; start <= host.size(); ++parts) {
    std::size_t end = std::min(host.find('.', start), host.size());
    std::string_view part = host.substr(start, end - start);
    // The length and digit checks come before stoi, which therefore sees one to three digits and
    // cannot throw.
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), isAsciiDigit) ||
        std::stoi(std::string(part)) > 255)
      return false;
    start = end + 1;
  }
  return parts == 4;
}

// Hexadecimal groups separated by colons, possibly ending in a dotted IPv4 part or a zone.
bool isIPv6Text(std::string_view host) {
  // A zone such as "%eth0" holds letters that are not hex digits, so it is cut off before the
  // check.
  host = host.substr(0, host.find('%'));
  return host.find(':') != std::string_view::npos &&
         std::all_of(host.begin(), host.end(),
                     [](char c) { return isHexDigit(c) || c == ':' || c == '.'; });
}

constexpr std::array<AddressFamily, 1> OnlyIPv4{AddressFamily::IPv4};
constexpr std::array<AddressFamily, 1> OnlyIPv6{AddressFamily::IPv6};
constexpr std::array<AddressFamily, 2> IPv4ThenIPv6{AddressFamily::IPv4, AddressFamily::IPv6};

}  // namespace

std::span<const AddressFamily> addressFamiliesFor(std::string_view host) {
  if (isIPv4Text(host)) return OnlyIPv4;
  if (isIPv6Text(host)) return OnlyIPv6;
  return IPv4ThenIPv6;
}

}  // namespace plomir
