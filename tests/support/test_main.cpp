// The tests' entry: the system's libraries are made ready first, as the programs do.
#include <gtest/gtest.h>

#include "src/platform/process.h"

int main(int argc, char** argv) {
  constexpr int CrashStatus = 1;  // a crashed test program is just a failed one
  if (!plomir::platform::prepareProcess(CrashStatus)) return 1;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
