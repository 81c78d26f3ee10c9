// The system's TLS as a unit test scripts it, for tests of the exchange and of plomir-check.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "src/exchange/tls_policy.h"
#include "src/platform/tls.h"
#include "tests/support/key_info.h"

namespace plomir::testing {

// A subject-alternative-name extension's DER value holding these DNS names (each under 128
// bytes, as the tests' are).
inline std::string subjectAltNames(const std::vector<std::string>& dnsNames) {
  std::string entries;
  for (const std::string& name : dnsNames)
    entries += std::string{'\x82', static_cast<char>(name.size())} + name;
  return std::string{'\x30', static_cast<char>(entries.size())} + entries;
}

// The system's TLS as a test sets it up: it hands the plain stream on as if it were the TLS
// one, and reports the handshake it is told to.
class ScriptedTls final : public platform::TlsClient {
 public:
  platform::ClientCertificateFound findClientCertificate(
      const platform::ClientCertificateChoice& choice) override {
    lookedUp = choice;
    return certificate;
  }
  platform::TlsHandshake handshake(std::unique_ptr<platform::Stream> tcp,
                                   const platform::TlsClientRequest& request,
                                   platform::Clock&) override {
    asked = request;
    platform::TlsHandshake report;
    report.failure = failure;
    report.subjectAltNames = subjectAltNames(dnsNames);
    report.chain = chain;
    report.hasKeyPin = true;
    report.keyPin = keyPin;
    if (failure == platform::TlsFailure::None) report.stream = std::move(tcp);
    return report;
  }
  platform::TlsFailure failure = platform::TlsFailure::None;
  std::vector<std::string> dnsNames;
  // An RSA-2048 key signed with SHA-256, by itself.
  std::vector<platform::ChainCertificate> chain{{rsaKey(2048), "1.2.840.113549.1.1.11", "", true}};
  KeyPin keyPin{};
  platform::TlsClientRequest asked;
  platform::ClientCertificateFound certificate;
  std::optional<platform::ClientCertificateChoice> lookedUp;
};

}  // namespace plomir::testing
