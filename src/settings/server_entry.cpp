/*
 * Reduces each spelling of a server to one ServerName form and compares servers in that form.
 * Entries and command hosts alike go through platform::numericHost first and become a lower-cased
 * name without its trailing dot when it reads no address, so entryNames and entriesCollide need
 * just bytes, zones and strings. An entry is also judged by its syntax, while a command's host is
 * taken as written.
 */
#include "src/settings/server_entry.h"

#include <algorithm>

#include "src/base/ascii.h"

namespace plomir {
namespace {

// A port of one to five digits, from 1 to 65535.
std::optional<int> entryPort(std::string_view text) {
  // "123456" fails on its length here and "65536" on the range below. Zero is refused because
  // ServerName keeps port 0 for an entry without a port.
  std::optional<int> value = decimalNumber(text, 5);
  if (!value || *value < 1 || *value > 65535) return std::nullopt;
  return value;
}

// A host name by its syntax: dot-separated labels of letters, digits, "-" and "_" (Windows
// machine names use it), each of 1 to 63 characters, at most 253 in all, perhaps with a
// trailing dot. Anything else ("*", "%", an empty label) names no server.
bool hostNameSyntax(std::string_view name) {
  // One dot goes, so "a.." still ends in an empty label and fails at the last line.
  if (name.ends_with('.')) name.remove_suffix(1);
  if (name.empty() || name.size() > 253) return false;
  std::size_t label = 0;
  for (char c : name) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    bool allowed = isAsciiDigit(c) || (toAsciiLower(c) >= 'a' && toAsciiLower(c) <= 'z') ||
                   c == '-' || c == '_';
    if (!allowed || ++label > 63) return false;
  }
  return label > 0;
}

std::string withoutTrailingDot(std::string name) {
  if (name.ends_with('.')) name.pop_back();
  return name;
}

}  // namespace

std::variant<ServerName, std::string> readServerEntry(std::string_view text) {
  std::string_view host = text;
  std::string_view port;
  bool hasPort = false;
  bool bracketed = text.starts_with('[');
  if (bracketed) {
    std::size_t close = text.find(']');
    if (close == std::string_view::npos) return "an IPv6 address lacks its closing ]";
    // For "[::1]:3434" the bracket closes at 4, so host is the 3 characters "::1" and rest is
    // ":3434".
    host = text.substr(1, close - 1);
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return "text follows the IPv6 address";
    hasPort = !rest.empty();
    port = hasPort ? rest.substr(1) : rest;
  } else if (std::ranges::count(text, ':') > 1) {
    return "an IPv6 address goes in brackets, as [::1]:3434";
  } else if (std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    hasPort = true;
  }
  ServerName entry;
  if (hasPort) {
    std::optional<int> number = entryPort(port);
    if (!number) return "the port is not 1 to 5 digits making a number from 1 to 65535";
    entry.port = *number;
  }
  // The numeric parse comes before the name check because "127.1" would also pass as a host name.
  entry.address = platform::numericHost(std::string(host));
  if (bracketed) {
    if (!entry.address || entry.address->bytes.size() != 16)
      return std::string("the text in brackets is not an IPv6 address");
    return entry;
  }
  if (entry.address) return entry;
  if (!hostNameSyntax(host))
    return "the host is empty, or neither a host name nor an address (a zone goes only on an "
           "IPv6 address, in brackets)";
  entry.name = withoutTrailingDot(asciiLowered(host));
  return entry;
}

ServerName commandServer(std::string_view host, std::optional<int> port) {
  ServerName server;
  server.address = platform::numericHost(std::string(host));
  if (!server.address) server.name = withoutTrailingDot(asciiLowered(host));
  // Port 0 equals no entry's port, so such a command can match HOST entries alone.
  server.port = port.value_or(0);
  return server;
}

bool entryNames(const ServerName& entry, const ServerName& server) {
  if (entry.port != 0 && entry.port != server.port) return false;
  if (entry.address.has_value() != server.address.has_value()) return false;
  if (!entry.address) return entry.name == server.name;
  return entry.address->bytes == server.address->bytes &&
         (entry.address->zone == 0 || entry.address->zone == server.address->zone);
}

bool entriesCollide(const ServerName& first, const ServerName& second) {
  if (first.port != second.port) return false;
  if (first.address.has_value() != second.address.has_value()) return false;
  if (!first.address) return first.name == second.name;
  // Unlike entryNames this is symmetric: "[::1]:1" and "[::1%3]:1" would both name ::1%3.
  unsigned a = first.address->zone, b = second.address->zone;
  return first.address->bytes == second.address->bytes && (a == 0 || b == 0 || a == b);
}

}  // namespace plomir
