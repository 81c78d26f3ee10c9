// advapi32's calls found at run time, so that a plain run imports nothing for them: the access
// lists the trace and the check read, the private files' owner and list, and the event log. Unit
// tests put a fake table in their place for what Wine never shows: another Windows account as a
// file's owner, a volume that keeps no owners, the list set on a file that exists.
#pragma once

#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <sddl.h>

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

// None when advapi32 or one of its calls cannot be found.
const SecurityCalls* securityCalls();

// From now on securityCalls() gives `calls` instead of the system's (nullptr: the system's
// again). For tests only; the table must outlive every use.
void replaceSecurityCalls(const SecurityCalls* calls);

// A SID's text ("S-1-5-…"); empty when it cannot be written.
std::string sidText(const SecurityCalls& calls, PSID sid);

}  // namespace plomir::platform
