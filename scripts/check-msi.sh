#!/usr/bin/env bash
# The MSI as an administrator uses it, under Wine in a fresh prefix: a silent install puts the
# files where they belong and makes the folders asked for; the installed relay, started in a
# caller's working folder, answers the native plomir-testserver; a higher version (made here
# from the same files) replaces it, and so does the same version again, leaving one product; an
# older one and an unknown INTEGRATIONFOLDERS are refused; uninstalling removes the programs and
# keeps a log line written before; without properties no folder is made. The permission rows,
# which Wine's installer never applies, are read from the built database.
# msiexec's status is compared modulo 256: Wine cuts it to 8 bits (1603 reads as 67).
# Usage: scripts/check-msi.sh WINDOWS_BUILD_DIR TESTSERVER
set -euo pipefail
build=$(cd "$1" && pwd)
testserver=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/test-server.sh
source "$here/test-server.sh"
fail() { echo "check-msi: $*" >&2; exit 1; }
[ -x "$testserver" ] || fail "$testserver is missing: build the Linux preset first"
name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
version=$(sed -n 's/^set(CPACK_PLOMIR_MSI_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
scratch=$(mktemp -d)
# The prefix's own wineserver ends with the test.
trap 'kill $(jobs -p) 2>/dev/null || true; WINEPREFIX="$scratch/prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$scratch"' EXIT
unset CODESIGN_PKCS12 CODESIGN_PASSWORD CODESIGN_TIMESTAMP_URL

(cd "$build" && cpack -G ZIP -B "$scratch/packages" >/dev/null)
mkdir "$scratch/files"
(cd "$scratch/files" && cmake -E tar xf "$scratch/packages/$name.zip")
# MSIs of other versions, made from the same files.
for other in 0.0.1 9.9.9; do
  bash "$here/../packaging/make-msi.sh" "$scratch/files" "$other" "$scratch/$other.msi"
done
cp "$scratch/9.9.9.msi" "$scratch/9.9.9-once.msi"
bash "$here/../packaging/make-msi.sh" "$scratch/files" 9.9.9 "$scratch/9.9.9-again.msi"

# The permissions Wine's installer never applies, read from the built database: the rows of
# packaging/msi/MsiLockPermissionsEx.idt (whose lists a unit test compares with the one home),
# each kept to a folder absent before the install, as the folder search of its name finds it.
msi="$scratch/packages/$name.msi"
table() { msiinfo export "$msi" "$1" | tr -d '\r' | tail -n +4; }
[ "$(table MsiLockPermissionsEx | sort)" = "$(tail -n +4 "$here/../packaging/msi/MsiLockPermissionsEx.idt" | sort)" ] ||
  fail "the MSI's permission rows differ from packaging/msi/MsiLockPermissionsEx.idt"
while IFS=$'\t' read -r _ folder _ _ condition; do
  [ "$condition" = "NOT ${folder^^}FOUND" ] || fail "the lock of $folder is not kept to an absent folder"
  table AppSearch | grep -qx "${folder^^}FOUND"$'\t'"${folder}Found" || fail "no search for $folder"
  table DrLocator | grep -q "^${folder}Found"$'\t' || fail "no folder search for $folder"
done < <(table MsiLockPermissionsEx)
# The old version, removed by an upgrade, leaves the folders it made: Windows runs its removal
# with UPGRADINGPRODUCTCODE set, which Wine's installer never sets, so this is read from the
# database too.
table InstallExecuteSequence | grep -qx $'RemoveFolders\tNOT UPGRADINGPRODUCTCODE\t[0-9]*' ||
  fail "an upgrade would remove the folders an earlier version made"

export WINEPREFIX="$scratch/prefix"
drive="$WINEPREFIX/drive_c"
wine() { WINE_RUN_ONCE=1 "$here/wine-run.sh" "$@"; }
# msiexec ACTION MSI [PROPERTY=VALUE…]: its status modulo 256.
msiexec() {
  local action=$1 msi=$2 status=0
  shift 2
  wine msiexec "$action" "Z:${msi//\//\\}" /qn "$@" >/dev/null 2>&1 || status=$?
  echo $((status % 256))
}
products() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
    tr -d '\r' | grep -A1 "DisplayName *REG_SZ *Plomir relay$" | sed -n 's/.*DisplayVersion *REG_SZ *//p'
}
installed="$drive/Program Files/Plomir"

[ "$(msiexec /i "$msi" INTEGRATIONFOLDERS=sideways)" = $((1603 % 256)) ] ||
  fail "an unknown INTEGRATIONFOLDERS was not refused"
# Relative paths would be taken from msiexec's current folder: refused, nothing installed.
for property in LOGBASE=Apps INSTALLDIR=Plomir2 'LOGBASE=\\server\share'; do
  [ "$(msiexec /i "$msi" "$property")" = $((1603 % 256)) ] || fail "$property was not refused"
  [ -z "$(products)" ] && [ ! -e "$installed" ] || fail "$property installed something"
done
[ "$(msiexec /i "$msi" INTEGRATIONFOLDERS=both 'LOGBASE=C:\Apps')" = 0 ] ||
  fail "the silent install failed"
for file in plomir-relay.exe plomir-check.exe CHANGELOG.md docs/administrators.md docs/integrators.md \
  policy/plomir.admx policy/en-US/plomir.adml; do
  [ -f "$installed/$file" ] || fail "$file was not installed"
done
[ ! -e "$installed/plomir-testserver.exe" ] || fail "the test server was installed"
for folder in Orbelanta/Utilitarios/Ponte/Integracao Gavrusel/Server/Integracao Apps/Log/Plomir; do
  [ -d "$drive/$folder" ] || fail "C:/$folder was not made"
done
[ "$(products)" = "$version" ] || fail "not one product of $version: $(products)"
# The Event Log source, with the installed relay's message table.
eventSource='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Plomir Relay'
source=$(wine reg query "$eventSource" 2>/dev/null | tr -d '\r')
for value in 'EventMessageFile *REG_EXPAND_SZ *C:\\Program Files\\Plomir\\plomir-relay.exe' \
  'CategoryMessageFile *REG_EXPAND_SZ *C:\\Program Files\\Plomir\\plomir-relay.exe' \
  'CategoryCount *REG_DWORD *0x2' 'TypesSupported *REG_DWORD *0x3'; do
  grep -q "$value" <<<"$source" || fail "the event source lacks $value: $source"
done

# The installed relay in a caller's working folder: a log line, then an answer.
"$testserver" >"$scratch/server.out" 2>&1 &
port=$(serverPort "$scratch/server.out")
[ -n "$port" ] || fail "the test server did not start"
mkdir -p "$drive/Apps/Caixa"
relay() { (cd "$drive/Apps/Caixa" && PLOMIR_EARLY_ANSWER=1 wine 'C:\Program Files\Plomir\plomir-relay.exe') >/dev/null 2>&1; }
relay || fail "the installed relay failed without a command file"
grep -q " - ARQUIVO DE COMANDOS NAO EXISTE" "$drive"/Apps/Log/Plomir/Plomir_*.log ||
  fail "the installed relay wrote no log line"
printf 'x|127.0.0.1|%s|STATUS\r\n' "$port" >"$drive/Gavrusel/Server/Integracao/plomir.txt"
relay || fail "the installed relay failed"
[ "$(cat "$drive/Gavrusel/Server/Integracao/retorno_plomir.txt")" = $'OK\r' ] ||
  fail "the installed relay wrote no answer"

# Upgrades: one product after each, the folders kept; an older version refused.
[ "$(msiexec /i "$scratch/9.9.9-once.msi")" = 0 ] || fail "the upgrade failed"
[ "$(products)" = 9.9.9 ] || fail "not one product after the upgrade: $(products)"
[ "$(msiexec /i "$scratch/9.9.9-again.msi")" = 0 ] || fail "the same version again failed"
[ "$(products)" = 9.9.9 ] || fail "not one product after the same version again: $(products)"
[ -d "$drive/Orbelanta/Utilitarios/Ponte/Integracao" ] || fail "an upgrade removed a folder"
# Without properties the upgrades used what the first install was told; they made no other
# folder and never removed and made again one the first install made.
remembered() {
  wine reg query 'HKLM\SOFTWARE\Plomir\Relay' /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_SZ *//p"
}
[ "$(remembered INTEGRATIONFOLDERS)" = both ] && [ "$(remembered LOGBASE)" = 'C:\Apps' ] ||
  fail "the upgrades forgot the properties: $(remembered INTEGRATIONFOLDERS) $(remembered LOGBASE)"
[ "$(remembered Version)" = 9.9.9 ] || fail "no version to detect: $(remembered Version)"
[ ! -e "$drive/Log" ] || fail "an upgrade made C:\Log"
[ "$(msiexec /i "$scratch/0.0.1.msi")" = $((1603 % 256)) ] || fail "an older version was not refused"
[ "$(products)" = 9.9.9 ] || fail "the refused older version changed the products: $(products)"

# Removal: the programs and the empty folders go, the callers' files stay.
[ "$(msiexec /x "$scratch/9.9.9-again.msi")" = 0 ] || fail "the uninstall failed"
[ -z "$(products)" ] || fail "a product is left: $(products)"
! wine reg query "$eventSource" >/dev/null 2>&1 || fail "the uninstall left the event source"
[ ! -e "$installed/plomir-relay.exe" ] || fail "the uninstall left the relay"
[ ! -e "$drive/Orbelanta" ] || fail "the uninstall left the empty per-user folders"
grep -q " - ARQUIVO DE COMANDOS NAO EXISTE" "$drive"/Apps/Log/Plomir/Plomir_*.log ||
  fail "the uninstall removed the log"
[ -f "$drive/Gavrusel/Server/Integracao/retorno_plomir.txt" ] || fail "the uninstall removed an answer"

# Without properties no folder is made, a log folder included.
rm -rf "$drive/Apps" "$drive/Gavrusel"
[ "$(msiexec /i "$msi")" = 0 ] || fail "the install without properties failed"
[ -f "$installed/plomir-relay.exe" ] || fail "the install without properties installed nothing"
for folder in Orbelanta Gavrusel Log Apps; do
  [ ! -e "$drive/$folder" ] || fail "C:/$folder was made unasked"
done
[ "$(msiexec /x "$msi")" = 0 ] || fail "the second uninstall failed"

# Elsewhere, as told once: an upgrade and a repair keep it; a property given again wins.
[ "$(msiexec /i "$msi" 'INSTALLDIR=C:\PlomirElsewhere' 'LOGBASE=C:\Tills' INTEGRATIONFOLDERS=shared)" = 0 ] ||
  fail "the install elsewhere failed"
[ -f "$drive/PlomirElsewhere/plomir-relay.exe" ] && [ -d "$drive/Tills/Log/Plomir" ] ||
  fail "the install elsewhere put its files or folders elsewhere"
[ "$(msiexec /i "$scratch/9.9.9.msi")" = 0 ] || fail "the upgrade elsewhere failed"
[ -f "$drive/PlomirElsewhere/plomir-relay.exe" ] && [ ! -e "$installed/plomir-relay.exe" ] ||
  fail "the upgrade forgot INSTALLDIR"
[ "$(remembered LOGBASE)" = 'C:\Tills' ] && [ "$(remembered INTEGRATIONFOLDERS)" = shared ] ||
  fail "the upgrade forgot LOGBASE or INTEGRATIONFOLDERS"
# The guide's repair; Wine's installer repairs nothing (status 1), so only that it keeps the
# install's places is shown here.
productCode=$(msiinfo export "$scratch/9.9.9.msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductCode" { print $2 }')
wine msiexec /fa "$productCode" /qn >/dev/null 2>&1 || true
[ -f "$drive/PlomirElsewhere/plomir-relay.exe" ] && [ -d "$drive/Tills/Log/Plomir" ] &&
  [ "$(remembered LOGBASE)" = 'C:\Tills' ] || fail "the repair lost the install's places"
[ "$(msiexec /i "$scratch/9.9.9-again.msi" 'LOGBASE=C:\Tills2')" = 0 ] ||
  fail "the same version again with LOGBASE failed"
[ "$(remembered LOGBASE)" = 'C:\Tills2' ] && [ -d "$drive/Tills2/Log/Plomir" ] ||
  fail "a LOGBASE given again did not win: $(remembered LOGBASE)"
[ "$(msiexec /x "$scratch/9.9.9-again.msi")" = 0 ] || fail "the uninstall elsewhere failed"
[ ! -e "$drive/PlomirElsewhere/plomir-relay.exe" ] || fail "the uninstall elsewhere left the relay"
! wine reg query 'HKLM\SOFTWARE\Plomir\Relay' >/dev/null 2>&1 || fail "the uninstall left the record"
echo "check-msi: $name.msi installs, upgrades and uninstalls"
