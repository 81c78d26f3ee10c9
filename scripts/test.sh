#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the Linux build, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz targets for a short time, and the
# Windows build under Wine. Exits non-zero when any of them fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh clang libclang-rt-14-dev g++-mingw-w64-x86-64 wine64

cmake --preset default
cmake --build --preset default
ctest --preset default

cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize

scripts/fuzz.sh 20

cmake --preset windows
cmake --build --preset windows
ctest --preset windows
