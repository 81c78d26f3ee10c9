// Makes the process ready as the relay does, then fails in the way its argument names, so a
// test can see how such a failure ends: "fault", "abort", "terminate" or "fastfail" (as a
// stack-cookie failure ends a process).
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "src/platform/process.h"
#include "src/output/exit_status.h"

int main(int argc, char** argv) {
  if (!plomir::platform::prepareProcess(plomir::UnhandledFailureStatus) || argc < 2) return 1;
  std::string_view how = argv[1];
  if (how == "fault") {
    volatile int* nowhere = reinterpret_cast<volatile int*>(static_cast<std::uintptr_t>(argc - 2));
    *nowhere = 1;
  }
  if (how == "abort") std::abort();
  if (how == "terminate") std::terminate();
  // What __fastfail compiles to; mingw-w64 has no intrinsic for it.
  if (how == "fastfail")
    __asm__ volatile("int $0x29" : : "c"(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE));
  return 0;
}
