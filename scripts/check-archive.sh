#!/usr/bin/env bash
# Makes the Windows release archive and MSI outside the build tree, unpacks the archive and
# checks it: the files it holds, CR LF line ends and working links in its documents, none of
# them pointing into the source tree, the
# integrators' guide naming every option, message and status, the sums beside and inside it,
# stripped exes that import exactly the functions of packaging/windows-imports.txt, one run of
# the unpacked relay under Wine, and README.txt's first run as printed. With "signed", the exes and the MSI are first signed with a
# throw-away key made here, and their signatures are checked too. What the MSI does when
# installed: scripts/check-msi.sh.
# Usage: scripts/check-archive.sh WINDOWS_BUILD_DIR [signed]
set -euo pipefail
build=$(cd "$1" && pwd)
mode=${2:-unsigned}
here=$(cd "$(dirname "$0")" && pwd)
name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check-archive: $*" >&2; exit 1; }
case "$mode" in signed | unsigned) ;; *) fail "unknown mode '$mode' (signed or unsigned)" ;; esac

if [ "$mode" = signed ]; then
  # A throw-away CA and code-signing certificate, good for two days, never kept.
  keys="$scratch/keys"
  mkdir "$keys"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Plomir throw-away test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
    -keyout "$keys/ca.key" -out "$keys/ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=Plomir throw-away test signer" \
    -keyout "$keys/signer.key" -out "$keys/signer.csr" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
    >"$keys/signer.ext"
  openssl x509 -req -days 2 -in "$keys/signer.csr" -CA "$keys/ca.pem" -CAkey "$keys/ca.key" \
    -CAcreateserial -extfile "$keys/signer.ext" -out "$keys/signer.pem" 2>/dev/null
  export CODESIGN_PASSWORD="throw-away $RANDOM$RANDOM"
  openssl pkcs12 -export -inkey "$keys/signer.key" -in "$keys/signer.pem" -out "$keys/signer.p12" \
    -passout env:CODESIGN_PASSWORD
  export CODESIGN_PKCS12="$keys/signer.p12"
else
  unset CODESIGN_PKCS12 CODESIGN_PASSWORD CODESIGN_TIMESTAMP_URL
fi

if [ "$mode" = signed ]; then
  # A signature that fails (here: a wrong password) fails the package step, with no archive.
  refused="$scratch/refused"
  if (cd "$build" && CODESIGN_PASSWORD=wrong cpack -G ZIP -B "$refused" >/dev/null 2>&1); then
    fail "the package step succeeded although signing failed"
  fi
  [ ! -f "$refused/$name.zip" ] || fail "signing failed, yet $name.zip was made"
fi

packages="$scratch/packages"
(cd "$build" && cpack -G ZIP -B "$packages" >/dev/null)
archive="$packages/$name.zip"
unpacked="$scratch/unpacked"
mkdir "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$archive")

exes=(plomir-check.exe plomir-relay.exe plomir-testserver.exe)
documents=(CHANGELOG.md docs/administrators.md docs/integrators.md docs/support.md docs/protocol.md
  docs/known-limits.md policy/plomir.admx policy/en-US/plomir.adml)
for file in "${exes[@]}" "${documents[@]}" SHA256SUMS-contents.txt README.txt; do
  [ -f "$unpacked/$file" ] || fail "$file is missing from $name.zip"
done
for file in "${documents[@]}" SHA256SUMS-contents.txt README.txt; do
  if grep -q $'[^\r]$' "$unpacked/$file"; then fail "a line of $file ends without CR LF"; fi
done
python3 "$here/check-links.py" "${documents[@]/#/$unpacked/}" || fail "a link of the documents is broken"
# The documents' words beside their budgets (a reader finishes what stays within them), and each
# fact in its one home.
python3 "$here/check-fact-homes.py" "$(cd "$here/.." && pwd)" || fail "the documents' check failed"
# The release files the guides name are this version's (the changelog keeps its history).
version=$(sed -n 's/^set(CPACK_PLOMIR_MSI_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
for named in $(cat "$unpacked"/docs/*.md "$unpacked/README.txt" | grep -o 'plomir-relay-[0-9][0-9.]*-win64' | sort -u); do
  [ "$named" = "plomir-relay-$version-win64" ] || fail "a document names $named, not version $version"
done
# The archive's readers have no source tree: no shipped document sends them into one.
for file in "${documents[@]}" README.txt; do
  if grep -nE 'scripts/|src/|tests/|tools/|packaging/|CMakeLists|\.cpp\b' "$unpacked/$file"; then
    fail "$file points into the source tree"
  fi
done

# The sums: the archive's and the MSI's beside them, and the programs' inside it, each once.
msi="$packages/$name.msi"
[ -f "$msi" ] || fail "$name.msi is missing beside the archive"
[ "$(awk '{print $2}' "$packages/SHA256SUMS" | sort)" = "$(printf '%s\n' "$name.msi" "$name.zip")" ] ||
  fail "SHA256SUMS beside the archive does not list exactly the archive and the MSI"
(cd "$packages" && sha256sum --check --quiet SHA256SUMS) || fail "SHA256SUMS beside the archive is wrong"
[ "$(tr -d '\r' <"$unpacked/SHA256SUMS-contents.txt" | awk '{print $2}')" = "$(printf '%s\n' "${exes[@]}")" ] ||
  fail "SHA256SUMS-contents.txt does not list exactly the programs"
(cd "$unpacked" && tr -d '\r' <SHA256SUMS-contents.txt | sha256sum --check --quiet) ||
  fail "SHA256SUMS-contents.txt is wrong"
# The start page names every file of the archive, so that none is left unexplained.
while read -r file; do
  grep -qF "${file##*/}" "$unpacked/README.txt" || fail "README.txt does not name $file"
done < <(cd "$unpacked" && find . -type f ! -name README.txt | sed 's#^\./##')

signed=("${exes[@]/#/$unpacked/}" "$msi")
if [ "$mode" = unsigned ]; then
  for file in "${signed[@]}"; do
    if osslsigncode extract-signature -in "$file" -out "$scratch/extracted.sig" >/dev/null 2>&1; then
      fail "${file##*/} is signed although no key was given"
    fi
  done
else
  for file in "${signed[@]}"; do
    osslsigncode verify -CAfile "$keys/ca.pem" -in "$file" >/dev/null ||
      fail "${file##*/} carries no signature that the throw-away CA accepts"
  done
  tampered="$scratch/tampered.exe"
  cp "$unpacked/plomir-relay.exe" "$tampered"
  # One byte of the relay's own text, changed after signing.
  offset=$(grep -abo "SEM CONEXAO" "$tampered" | head -n 1 | cut -d: -f1)
  printf 'X' | dd of="$tampered" bs=1 seek="$offset" conv=notrunc status=none
  if osslsigncode verify -CAfile "$keys/ca.pem" -in "$tampered" >/dev/null 2>&1; then
    fail "a tampered copy of the signed relay passes verification"
  fi
fi

# The integrators' guide names every integrator option and exit status that the code defines,
# the support guide every outcome message.
guide="$unpacked/docs/integrators.md"
source=$here/../src
# Each option's variable and settings key, from the one table in options.h.
while read -r option key; do
  grep -qw -- "$option" "$guide" || fail "the guide does not name $option"
  [ -z "$key" ] || grep -qw -- "$key" "$guide" || fail "the guide does not name the key $key"
done < <(sed -n 's/.*Option [A-Za-z]*{"\(PLOMIR_[A-Z_]*\)", "\([a-z-]*\)", Reader::Integrators.*/\1 \2/p' \
  "$source/base/options.h")
settingsFile=$(sed -n 's/.*SettingsFileName = "\([^"]*\)".*/\1/p' "$source/base/options.h")
grep -qF "$settingsFile" "$guide" || fail "the guide does not name $settingsFile"
while read -r message; do
  grep -qF -- "$message" "$unpacked/docs/support.md" || fail "support.md lacks the message '$message'"
done < <(sed -n 's/^ *return " \(- [^"]*\)";$/\1/p' "$source/output/outcome.h")
statuses=$(sed -n 's/^ *return \([0-9][0-9]*\);$/\1/p; s/.*Status = \([0-9][0-9]*\);$/\1/p' \
  "$source/output/exit_status.h")
[ -n "$statuses" ] || fail "no exit status found in src/output/exit_status.h"
for status in $statuses; do
  grep -qw -- "$status" "$guide" || fail "the guide lacks the exit status $status"
done

for exe in "${exes[@]}"; do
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
# README.txt's first run, as printed, in the unpacked folder: the test server started by its
# first line (here waited for until it listens), the rest as one batch under Wine's cmd.
drive="$build/wineprefix/drive_c"
rm -rf "$drive/Gavrusel" "$drive/Apps"
first=$(awk '/^A first run/ { inside = 1 } inside && /^    / { sub(/^    /, ""); print }' "$unpacked/README.txt" | tr -d '\r')
[ "$(head -n 1 <<<"$first")" = 'start "" plomir-testserver.exe --port 3434' ] || fail "README.txt's first run changed"
tail -n +2 <<<"$first" | sed 's/$/\r/' >"$unpacked/first-run.bat"
(cd "$unpacked" && WINEPREFIX="$build/wineprefix" "$here/wine-run.sh" cmd /c start "" plomir-testserver.exe --port 3434 >/dev/null 2>&1) ||
  fail "the test server did not start"
for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/3434) 2>/dev/null && break; sleep 0.1; done
answer=$(cd "$unpacked" && WINEPREFIX="$build/wineprefix" WINE_RUN_ONCE=1 "$here/wine-run.sh" cmd /c first-run.bat 2>/dev/null | tr -d '\r') || true
WINEPREFIX="$build/wineprefix" WINE_RUN_ONCE=1 "$here/wine-run.sh" taskkill /f /im plomir-testserver.exe >/dev/null 2>&1 || true
[ "$(tail -n 1 <<<"$answer")" = OK ] || fail "README.txt's first run gave no answer: $answer"
# Wine's taskkill does not always end it: the process is this check's, found by its folder.
pkill -f "${scratch##*/}.unpacked.plomir-testserver" 2>/dev/null || true
# Until the server has let go of its port, it would still answer.
for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/3434) 2>/dev/null || break; sleep 0.1; done
if (exec 3<>/dev/tcp/127.0.0.1/3434) 2>/dev/null; then fail "the test server still listens on 3434"; fi
# Again with the server gone: the earlier answer must not be shown as this run's.
again=$(cd "$unpacked" && WINEPREFIX="$build/wineprefix" WINE_RUN_ONCE=1 "$here/wine-run.sh" cmd /c first-run.bat 2>/dev/null | tr -d '\r') || true
rm -rf "$drive/Gavrusel" "$drive/Apps"
[[ "$(tail -n 1 <<<"$again")" == "no answer:"* ]] && ! grep -qx OK <<<"$again" ||
  fail "README.txt's first run without a server: $again"
echo "check-archive: $name.zip ($mode) is sound"
