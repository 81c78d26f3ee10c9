#!/usr/bin/env bash
# Installs what is missing, builds, and runs the tests: the Linux build, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz targets for a short time, and the
# Windows build under Wine. Exits non-zero when any of them fails.
# Usage: scripts/test.sh [linux|sanitize|fuzz|windows]   (no stage: all four, in that order)
set -euo pipefail
cd "$(dirname "$0")/.."

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(linux sanitize fuzz windows)

# Wine's SChannel needs GnuTLS, which Wine's package only recommends.
scripts/install-deps.sh clang libclang-rt-14-dev g++-mingw-w64-x86-64 wine64 libgnutls30 python3

preset() {
  cmake --preset "$1"
  cmake --build --preset "$1"
  ctest --preset "$1"
}

for stage in "${stages[@]}"; do
  case "$stage" in
    linux) preset default ;;
    sanitize) preset sanitize ;;
    fuzz) scripts/fuzz.sh 20 ;;
    # The Windows relay's TLS table runs against the Linux build's plomir-testserver.
    windows)
      cmake --preset default >/dev/null
      cmake --build --preset default --target plomir-testserver
      preset windows
      ;;
    *) echo "test.sh: unknown stage '$stage' (linux, sanitize, fuzz or windows)" >&2; exit 2 ;;
  esac
done
