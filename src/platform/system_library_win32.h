// A system DLL loaded at run time, for calls that a plain run never makes (TLS, access lists):
// the exe's import list stays as it is and nothing is loaded until needed (Windows).
#pragma once

#include <windows.h>

namespace plomir::platform {

// From System32 only, never KnownDLLs: a plain load would look in the exe's own folder first.
inline HMODULE loadSystemLibrary(const wchar_t* name) {
  return ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

template <typename Function>
bool findFunction(HMODULE module, const char* name, Function& into) {
  into = reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
  return into != nullptr;
}

}  // namespace plomir::platform
