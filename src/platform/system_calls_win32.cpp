/*
 * Finds the Windows security, event log, registry and TLS functions at run time and hands them out
 * as one table. The first systemCalls without a replacement loads the libraries and fills the
 * table; later calls return the same one. Each group has its own found flag, so a missing TLS
 * function does not affect the security calls. A replacement table, while set, is returned
 * instead.
 */
#include "src/platform/system_calls_win32.h"

#include "src/platform/system_library_win32.h"

namespace plomir::platform {
namespace {

const SystemCalls* replacement = nullptr;

// Stops at the first function it cannot find, leaving the later pointers unset, so the group may
// be used only when this returns true.
bool findSecurityCalls(SecurityCalls& calls) {
  HMODULE advapi32 = loadSystemLibrary(L"advapi32.dll");
  return advapi32 != nullptr && findFunction(advapi32, "GetNamedSecurityInfoW", calls.namedInfo) &&
         findFunction(advapi32, "GetSecurityInfo", calls.handleInfo) &&
         findFunction(advapi32, "SetSecurityInfo", calls.setHandleInfo) &&
         findFunction(advapi32, "ConvertSecurityDescriptorToStringSecurityDescriptorW",
                      calls.toSddl) &&
         findFunction(advapi32, "ConvertStringSecurityDescriptorToSecurityDescriptorW",
                      calls.fromSddl) &&
         findFunction(advapi32, "GetSecurityDescriptorDacl", calls.listOf) &&
         findFunction(advapi32, "OpenProcessToken", calls.openToken) &&
         findFunction(advapi32, "GetTokenInformation", calls.tokenInformation) &&
         findFunction(advapi32, "ConvertSidToStringSidW", calls.sidToText) &&
         findFunction(advapi32, "RegisterEventSourceW", calls.registerSource) &&
         findFunction(advapi32, "ReportEventW", calls.report) &&
         findFunction(advapi32, "DeregisterEventSource", calls.deregisterSource) &&
         findFunction(advapi32, "RegGetValueW", calls.readValue);
}

bool findTlsCalls(TlsCalls& calls) {
  HMODULE secur32 = loadSystemLibrary(L"secur32.dll");
  HMODULE crypt32 = loadSystemLibrary(L"crypt32.dll");
  INIT_SECURITY_INTERFACE_W init = nullptr;
  // The order matters: init is called last, once its address is known, and returns the SSPI
  // function table, or null on failure.
  return secur32 != nullptr && crypt32 != nullptr &&
         findFunction(secur32, "InitSecurityInterfaceW", init) &&
         findFunction(crypt32, "CertGetCertificateChain", calls.getChain) &&
         findFunction(crypt32, "CertVerifyCertificateChainPolicy", calls.verifyPolicy) &&
         findFunction(crypt32, "CertFreeCertificateChain", calls.freeChain) &&
         findFunction(crypt32, "CertFreeCertificateContext", calls.freeCertificate) &&
         findFunction(crypt32, "CryptHashCertificate2", calls.hash) &&
         findFunction(crypt32, "CryptEncodeObjectEx", calls.encode) &&
         findFunction(crypt32, "CertFindExtension", calls.findExtension) &&
         findFunction(crypt32, "CertNameToStrW", calls.nameToString) &&
         findFunction(crypt32, "CertOpenStore", calls.openStore) &&
         findFunction(crypt32, "CertCloseStore", calls.closeStore) &&
         findFunction(crypt32, "CertFindCertificateInStore", calls.findCertificate) &&
         findFunction(crypt32, "CertVerifyTimeValidity", calls.verifyTime) &&
         findFunction(crypt32, "CryptAcquireCertificatePrivateKey", calls.acquireKey) &&
         (calls.sspi = init()) != nullptr;
}

}  // namespace

const SystemCalls& systemCalls() {
  // Tested on every call and before the static below, so a replacement set early enough keeps the
  // real libraries from being loaded here.
  if (replacement != nullptr) return *replacement;
  // Runs once, even if several threads arrive together. A failed search is remembered as well and
  // not tried again.
  static const SystemCalls loaded = [] {
    SystemCalls calls;
    calls.securityFound = findSecurityCalls(calls.security);
    calls.tlsFound = findTlsCalls(calls.tls);
    return calls;
  }();
  return loaded;
}

// Keeps the pointer, not a copy, so the table must outlive its use; null brings back the loaded
// one. References already obtained from systemCalls still point to the earlier table.
void replaceSystemCalls(const SystemCalls* calls) {
  replacement = calls;
}

}  // namespace plomir::platform
