// The functions of secur32.dll and crypt32.dll that the Windows TLS uses, found at run time,
// and the seam through which unit tests put a fake table in their place: Wine never returns
// many of SChannel's documented statuses, so only a fake can show what the relay does on them.
#pragma once

#define SECURITY_WIN32
#include <winsock2.h>
// winsock2.h brings windows.h; these follow it.
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

namespace plomir::platform {

struct SystemTls {
  PSecurityFunctionTableW sspi = nullptr;
  decltype(&::CertGetCertificateChain) getChain = nullptr;
  decltype(&::CertVerifyCertificateChainPolicy) verifyPolicy = nullptr;
  decltype(&::CertFreeCertificateChain) freeChain = nullptr;
  decltype(&::CertFreeCertificateContext) freeCertificate = nullptr;
  decltype(&::CryptHashCertificate2) hash = nullptr;
  decltype(&::CryptEncodeObjectEx) encode = nullptr;
  decltype(&::CertFindExtension) findExtension = nullptr;
  decltype(&::CertNameToStrW) nameToString = nullptr;
  CredHandle credentials{};
};

// From now on systemTls() uses `functions` instead of the system's (nullptr: the system's
// again). For tests only; the table must outlive every use.
void replaceSystemTls(SystemTls* functions);

}  // namespace plomir::platform
