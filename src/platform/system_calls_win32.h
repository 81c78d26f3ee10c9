// The Windows calls the relay finds at run time, in one table loaded at its first use: advapi32's
// for access lists, the running account and the event log; secur32's (SChannel) and crypt32's
// for TLS. A plain run loads none of them, and the exe's import list stays as it is. Unit tests
// put a fake table in its place for what Wine never shows: SChannel's documented statuses,
// another Windows account as a file's owner, a volume without owners, a refused event. The
// table holds calls only, never a handle or a connection's state.
#pragma once

#define SECURITY_WIN32
#include <winsock2.h>
// winsock2.h brings windows.h; these follow it.
#include <aclapi.h>
#include <schannel.h>
#include <sddl.h>
#include <security.h>
#include <wincrypt.h>

#include <string>

namespace plomir::platform {

struct SecurityCalls {
  decltype(&::GetNamedSecurityInfoW) namedInfo = nullptr;
  decltype(&::GetSecurityInfo) handleInfo = nullptr;
  decltype(&::SetSecurityInfo) setHandleInfo = nullptr;
  decltype(&::ConvertSecurityDescriptorToStringSecurityDescriptorW) toSddl = nullptr;
  decltype(&::ConvertStringSecurityDescriptorToSecurityDescriptorW) fromSddl = nullptr;
  decltype(&::GetSecurityDescriptorDacl) listOf = nullptr;
  decltype(&::OpenProcessToken) openToken = nullptr;
  decltype(&::GetTokenInformation) tokenInformation = nullptr;
  decltype(&::ConvertSidToStringSidW) sidToText = nullptr;
  decltype(&::RegisterEventSourceW) registerSource = nullptr;
  decltype(&::ReportEventW) report = nullptr;
  decltype(&::DeregisterEventSource) deregisterSource = nullptr;
  decltype(&::RegGetValueW) readValue = nullptr;
};

struct TlsCalls {
  PSecurityFunctionTableW sspi = nullptr;
  decltype(&::CertGetCertificateChain) getChain = nullptr;
  decltype(&::CertVerifyCertificateChainPolicy) verifyPolicy = nullptr;
  decltype(&::CertFreeCertificateChain) freeChain = nullptr;
  decltype(&::CertFreeCertificateContext) freeCertificate = nullptr;
  decltype(&::CryptHashCertificate2) hash = nullptr;
  decltype(&::CryptEncodeObjectEx) encode = nullptr;
  decltype(&::CertFindExtension) findExtension = nullptr;
  decltype(&::CertNameToStrW) nameToString = nullptr;
  decltype(&::CertOpenStore) openStore = nullptr;
  decltype(&::CertCloseStore) closeStore = nullptr;
  decltype(&::CertFindCertificateInStore) findCertificate = nullptr;
  decltype(&::CertVerifyTimeValidity) verifyTime = nullptr;
  decltype(&::CryptAcquireCertificatePrivateKey) acquireKey = nullptr;
};

struct SystemCalls {
  SecurityCalls security;
  bool securityFound = false;  // advapi32 and each of its calls
  TlsCalls tls;
  bool tlsFound = false;  // secur32, crypt32 and each of their calls
};

// The table: this system's, loaded once, or a test's.
const SystemCalls& systemCalls();

// From now on systemCalls() gives `calls` (nullptr: the system's again). For tests only; the
// table must outlive every use.
void replaceSystemCalls(const SystemCalls* calls);

// advapi32's calls; none when they cannot be found.
inline const SecurityCalls* securityCalls() {
  const SystemCalls& calls = systemCalls();
  return calls.securityFound ? &calls.security : nullptr;
}

// A SID's text ("S-1-5-…"); empty when it cannot be written.
std::string sidText(const SecurityCalls& calls, PSID sid);

}  // namespace plomir::platform
