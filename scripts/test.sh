#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the Linux build, then the Windows
# build under Wine. Exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh g++-mingw-w64-x86-64 wine64

cmake --preset default
cmake --build --preset default
ctest --preset default

cmake --preset windows
cmake --build --preset windows
ctest --preset windows
