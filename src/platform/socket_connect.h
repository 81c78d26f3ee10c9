// The lookup-and-connect rule, the same on both systems: each system's socket file includes its
// own socket headers first, then this, and gives a System with the calls that differ:
//   static std::string lookupFailureText(int code);
//   static std::unique_ptr<Stream> connectFirst(const addrinfo& address, int& error);
//   static std::unique_ptr<Stream> connectWithin(const addrinfo& address,
//                                                const ConnectRequest& request, int& error);
//   static ConnectResult resultOf(int error);
#pragma once

#include <memory>
#include <string>

#include "src/platform/process.h"
#include "src/platform/socket.h"

namespace plomir::platform {

// "127.0.0.1:3434" or "[::1]:3434".
inline std::string numericAddress(const addrinfo& address) {
  char host[NI_MAXHOST] = "";
  char port[NI_MAXSERV] = "";
  ::getnameinfo(address.ai_addr, static_cast<socklen_t>(address.ai_addrlen), host, sizeof host,
                port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
  bool v6 = address.ai_family == AF_INET6;
  std::string text;
  // IPv6 text has colons of its own, so the brackets mark where it ends and the port begins.
  text.append(v6 ? "[" : "").append(host).append(v6 ? "]:" : ":").append(port);
  return text;
}

// The address's bytes, and whether it carries a zone.
inline void describeAddress(const addrinfo& address, ConnectReport& report) {
  if (address.ai_family == AF_INET) {
    const auto& v4 = *reinterpret_cast<const sockaddr_in*>(address.ai_addr);
    report.addressBytes.assign(reinterpret_cast<const char*>(&v4.sin_addr), 4);
  } else if (address.ai_family == AF_INET6) {
    const auto& v6 = *reinterpret_cast<const sockaddr_in6*>(address.ai_addr);
    report.addressBytes.assign(reinterpret_cast<const char*>(&v6.sin6_addr), 16);
    report.zoned = v6.sin6_scope_id != 0;
  }
}

// Parses an address text without asking any name server: AI_NUMERICHOST makes getaddrinfo refuse a
// host name, which comes back as nullopt. The family is left open, so both IPv4 and IPv6 texts are
// read.
std::optional<HostAddress> numericHost(const std::string& host) {
  addrinfo wanted{};
  wanted.ai_flags = AI_NUMERICHOST;
  wanted.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &wanted, &found) != 0) return std::nullopt;
  ConnectReport described;
  describeAddress(*found, described);
  HostAddress address{described.addressBytes};
  if (found->ai_family == AF_INET6)
    address.zone = reinterpret_cast<const sockaddr_in6*>(found->ai_addr)->sin6_scope_id;
  ::freeaddrinfo(found);
  return address;
}

// With no host given, getaddrinfo only has to read the port text, which may be a number or a
// service name such as "https".
std::optional<int> servicePort(const std::string& port) {
  addrinfo wanted{};
  wanted.ai_flags = AI_PASSIVE;
  // Asking for IPv4 alone is what makes the sockaddr_in cast below valid.
  wanted.ai_family = AF_INET;
  wanted.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(nullptr, port.c_str(), &wanted, &found) != 0) return std::nullopt;
  int number = ntohs(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_port);
  ::freeaddrinfo(found);
  return number;
}

// Keeps the order the lookup gave. Each text comes from numericAddress, so it carries the port
// too; a failed lookup gives an empty list.
std::vector<std::string> lookupAll(const std::string& host, const std::string& port,
                                   AddressFamily family) {
  addrinfo wanted{};
  wanted.ai_family = family == AddressFamily::IPv4 ? AF_INET : AF_INET6;
  // Without a socket type, getaddrinfo may list the same address once for each type.
  wanted.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::vector<std::string> addresses;
  if (::getaddrinfo(host.c_str(), port.c_str(), &wanted, &found) != 0) return addresses;
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next)
    addresses.push_back(numericAddress(*address));
  ::freeaddrinfo(found);
  return addresses;
}

template <typename System>
class SystemNetwork final : public Network {
 public:
  // Tries the families in the caller's order and stops at the first one that resolves; only the
  // first address of that answer is connected to. With IPv6 then IPv4, where IPv6 has no address,
  // the report holds two lookups and the connect uses IPv4.
  Connection connect(const std::string& host, const std::string& port,
                     std::span<const AddressFamily> families,
                     const ConnectRequest& request) override {
    Connection connection;
    ConnectReport& report = connection.report;
    addrinfo* found = nullptr;
    for (AddressFamily family : families) {
      addrinfo wanted{};
      wanted.ai_family = family == AddressFamily::IPv4 ? AF_INET : AF_INET6;
      wanted.ai_socktype = SOCK_STREAM;
      int code = ::getaddrinfo(host.c_str(), port.c_str(), &wanted, &found);
      // The failure text is taken straight after the lookup, because on POSIX it may have to read
      // errno.
      report.lookups.push_back({family, code, code == 0 ? "" : System::lookupFailureText(code)});
      if (code == 0) break;
      // A null pointer is how the code after the loop knows that no family resolved, which also
      // covers an empty list of families.
      found = nullptr;
    }
    if (found == nullptr) report.result = ConnectResult::LookupFailed;
    if (found != nullptr) {
      report.address = numericAddress(*found);
      describeAddress(*found, report);
    }
    // The callback runs before the connect starts, and also after a failed lookup, so it sees the
    // lookups even when no stream follows.
    if (request.lookedUp) request.lookedUp(report);
    if (found == nullptr) return connection;
    int error = 0;
    // A timeout of zero or less leaves the waiting to the system's own connect. The address list
    // must stay allocated until either call returns, as both read the address from it.
    connection.stream = request.timeoutMs > 0 ? System::connectWithin(*found, request, error)
                                              : System::connectFirst(*found, error);
    ::freeaddrinfo(found);
    report.result = connection.stream ? ConnectResult::Connected : System::resultOf(error);
    if (!connection.stream) {
      report.systemCode = error;
      report.systemText = systemErrorText(error);
    }
    return connection;
  }
};

}  // namespace plomir::platform
