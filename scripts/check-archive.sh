#!/usr/bin/env bash
# Makes the Windows release archive, unpacks it outside the build tree and checks it: the files
# it holds, CR LF line ends in the integrators' text, stripped exes that import exactly the
# functions of packaging/windows-imports.txt, and one run of the unpacked relay under Wine.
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
for file in plomir-relay.exe plomir-check.exe plomir-testserver.exe INTEGRATORS.txt; do
  [ -f "$unpacked/$file" ] || fail "$file is missing from $(basename "$archive")"
done
# The shipped text names every integrator option, outcome message and exit status that the
# code defines.
text="$unpacked/INTEGRATORS.txt"
source=$here/../src
# Each option's variable and settings key, from the one table in options.h.
while read -r option key; do
  grep -q "$option=" "$text" || fail "INTEGRATORS.txt does not name $option"
  [ -z "$key" ] || grep -qw -- "$key" "$text" || fail "INTEGRATORS.txt does not name the key $key"
done < <(sed -n 's/.*Option [A-Za-z]*{"\(PLOMIR_[A-Z_]*\)", "\([a-z-]*\)", Reader::Integrators.*/\1 \2/p' \
  "$source/base/options.h")
settingsFile=$(sed -n 's/.*SettingsFileName = "\([^"]*\)".*/\1/p' "$source/base/options.h")
grep -qF "$settingsFile" "$text" || fail "INTEGRATORS.txt does not name $settingsFile"
while read -r message; do
  grep -qF -- "$message" "$text" || fail "INTEGRATORS.txt lacks the message '$message'"
done < <(sed -n 's/^ *return " \(- [^"]*\)";$/\1/p' "$source/output/outcome.h")
for status in $(sed -n 's/^ *return \([0-9][0-9]*\);$/\1/p; s/.*Status = \([0-9][0-9]*\);$/\1/p' "$source/relay/exit_status.h"); do
  grep -qw -- "$status" "$text" || fail "INTEGRATORS.txt lacks the exit status $status"
done
if grep -q $'[^\r]$' "$unpacked/INTEGRATORS.txt"; then fail "a line of INTEGRATORS.txt ends without CR LF"; fi

for exe in plomir-relay.exe plomir-check.exe plomir-testserver.exe; do
  if x86_64-w64-mingw32-objdump -h "$unpacked/$exe" | grep -q ' \.debug'; then
    fail "$exe keeps .debug sections"
  fi
  x86_64-w64-mingw32-nm "$unpacked/$exe" 2>&1 | grep -q 'no symbols' || fail "$exe keeps its symbol table"
done

listed=$(grep -v '^#' "$here/../packaging/windows-imports.txt")
# Functions found at run time with GetProcAddress are listed too; their names must stand in the
# exe, where a changed one shows.
expected=$(grep -v ' at-run-time$' <<<"$listed")
while read -r exe dll function _; do
  grep -qa "$function" "$unpacked/$exe" || fail "$exe no longer names $function ($dll)"
done < <(grep ' at-run-time$' <<<"$listed")
actual=$(for exe in plomir-relay.exe plomir-check.exe plomir-testserver.exe; do
  "$here/list-imports.sh" "$unpacked/$exe" | sed "s/^/$exe /"
done)
if [ "$actual" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  fail "the imports differ from packaging/windows-imports.txt (< listed, > imported)"
fi

# One run: no command file, so one log line under the base folder, and exit status 0.
work="$unpacked/apps/relay"
mkdir -p "$work"
rm -rf "$build/wineprefix/drive_c/Gavrusel"
status=0
(cd "$work" && WINEPREFIX="$build/wineprefix" WINE_RUN_ONCE=1 "$here/wine-run.sh" "$unpacked/plomir-relay.exe") ||
  status=$?
[ "$status" -eq 0 ] || fail "the unpacked relay ended with $status"
grep -q " - ARQUIVO DE COMANDOS NAO EXISTE" "$unpacked"/apps/Log/Plomir/Plomir_*.log ||
  fail "the unpacked relay wrote no log line"
echo "check-archive: $(basename "$archive") is sound"
