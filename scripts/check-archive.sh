#!/usr/bin/env bash
# Makes the Windows release archive, unpacks it outside the build tree and checks it: the files
# it holds, CR LF line ends in the integrators' text, an exe that imports only system DLLs, and
# one run of the unpacked relay under Wine.
# Usage: scripts/check-archive.sh WINDOWS_BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
archive="$build/plomir-relay-$version-win64.zip"

(cd "$build" && cpack -G ZIP >/dev/null)
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && cmake -E tar xf "$archive")

fail() { echo "check-archive: $*" >&2; exit 1; }
for file in plomir-relay.exe plomir-testserver.exe INTEGRATORS.txt; do
  [ -f "$unpacked/$file" ] || fail "$file is missing from $(basename "$archive")"
done
grep -q $'PLOMIR_EARLY_ANSWER' "$unpacked/INTEGRATORS.txt" || fail "the text does not name the option"
if grep -q $'[^\r]$' "$unpacked/INTEGRATORS.txt"; then fail "a line of INTEGRATORS.txt ends without CR LF"; fi

allowed='^(KERNEL32|msvcrt|WS2_32)\.dll$'
imports=$(x86_64-w64-mingw32-objdump -p "$unpacked/plomir-relay.exe" | sed -n 's/^\s*DLL Name: //p')
echo "imports: $(echo $imports)"
while read -r dll; do
  [[ "$dll" =~ $allowed ]] || fail "plomir-relay.exe imports $dll"
done <<<"$imports"

# One run: no command file, so one log line under the base folder, and exit status 0.
work="$unpacked/apps/relay"
mkdir -p "$work"
status=0
(cd "$work" && WINEPREFIX="$build/wineprefix" "$here/wine-run.sh" "$unpacked/plomir-relay.exe") ||
  status=$?
[ "$status" -eq 0 ] || fail "the unpacked relay ended with $status"
grep -q " - ARQUIVO DE COMANDOS NAO EXISTE" "$unpacked"/apps/Log/Plomir/Plomir_*.log ||
  fail "the unpacked relay wrote no log line"
echo "check-archive: $(basename "$archive") is sound"
