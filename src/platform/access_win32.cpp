/*
 * Reads owners, access lists and the account's SID through a table of security calls, and gives
 * none or an empty text when that table is not there. The system allocates the descriptors and the
 * SID and SDDL texts, and the helpers here both convert and free them, so a caller gets only
 * ordinary strings. The path and handle variants differ just in the query and share the
 * conversion.
 */
#include "src/platform/access.h"
#include "src/platform/system_calls_win32.h"
#include "src/platform/text_win32.h"

namespace plomir::platform {
namespace {

// Takes ownership of `text`, which must come from the local heap; the pointer is dead after this
// call.
std::string fromLocal(wchar_t* text) {
  std::string narrow = ansiFromWide(text).bytes;
  ::LocalFree(text);
  return narrow;
}

}  // namespace

std::string sidText(const SecurityCalls& calls, PSID sid) {
  wchar_t* text = nullptr;
  if (sid == nullptr || !calls.sidToText(sid, &text)) return "";
  return fromLocal(text);
}

namespace {

constexpr SECURITY_INFORMATION OwnerAndList =
    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

// A descriptor the system gave (freed here) as SDDL; none when the call refused or it cannot
// be written.
std::optional<std::string> sddlOf(const SecurityCalls& calls, DWORD status,
                                  PSECURITY_DESCRIPTOR descriptor) {
  if (status != ERROR_SUCCESS) return std::nullopt;
  wchar_t* sddl = nullptr;
  // The result is kept in a flag so that the descriptor can be freed before either way out,
  // whether or not the conversion worked.
  bool converted = calls.toSddl(descriptor, SDDL_REVISION_1, OwnerAndList, &sddl, nullptr) != 0 &&
                   sddl != nullptr;
  ::LocalFree(descriptor);
  if (!converted) return std::nullopt;
  return fromLocal(sddl);
}

}  // namespace

std::optional<std::string> accessListOf(const std::string& path) {
  const SecurityCalls* calls = securityCalls();
  std::optional<std::wstring> wide = systemPath(path);
  if (calls == nullptr || !wide) return std::nullopt;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Only the descriptor is asked for; the null arguments are the separate owner, group and list
  // pointers, which would point into it.
  DWORD status = calls->namedInfo(wide->data(), SE_FILE_OBJECT, OwnerAndList, nullptr, nullptr,
                                  nullptr, nullptr, &descriptor);
  return sddlOf(*calls, status, descriptor);
}

std::optional<std::string> accessListOfOpenFile(std::intptr_t handle) {
  const SecurityCalls* calls = securityCalls();
  if (calls == nullptr) return std::nullopt;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD status = calls->handleInfo(reinterpret_cast<HANDLE>(handle), SE_FILE_OBJECT, OwnerAndList,
                                   nullptr, nullptr, nullptr, nullptr, &descriptor);
  return sddlOf(*calls, status, descriptor);
}

std::string accountSid() {
  const SecurityCalls* calls = securityCalls();
  HANDLE token = nullptr;
  if (calls == nullptr || !calls->openToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  // TOKEN_USER holds just a pointer to the SID, whose bytes the system puts in the same buffer,
  // hence the room for the largest SID. The buffer must stay alive until sidText has made its
  // copy.
  alignas(TOKEN_USER) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  bool read = calls->tokenInformation(token, TokenUser, buffer, sizeof buffer, &size) != 0;
  ::CloseHandle(token);
  return read ? sidText(*calls, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid) : "";
}

std::string accountName() {
  wchar_t name[256 + 1];
  DWORD size = 256 + 1;
  if (!::GetUserNameW(name, &size) || size == 0) return "";
  // On success `size` counts the terminating null, so "ana" comes back as 4 and the view takes 3
  // units; the check for 0 above keeps the subtraction from wrapping.
  return ansiFromWide(std::wstring_view(name, size - 1)).bytes;
}

}  // namespace plomir::platform
