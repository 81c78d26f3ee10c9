#!/usr/bin/env bash
# Builds the relay's MSI from the staged archive's files: wixl makes the database from
# packaging/plomir-relay.wxs, then msibuild adds what wixl cannot express: the folder
# components' conditions and the searches they use, the recommended permissions of the folders
# it makes (packaging/msi/MsiLockPermissionsEx.idt), the Event Log source's value types, an
# upgrade that also replaces the same version, and a refusal of an unknown INTEGRATIONFOLDERS.
# Usage: packaging/make-msi.sh STAGE VERSION OUTPUT
set -euo pipefail
stage=$1
version=$2
output=$3
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "make-msi: $*" >&2; exit 1; }
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "'$version' is not a numeric version"
tables=$(mktemp -d)
trap 'rm -rf "$tables"' EXIT

output=$(realpath "$output")
# wixl takes its sources relative to the folder it runs in.
(cd "$stage" && wixl -a x64 -D "Version=$version" -o "$output" "$here/plomir-relay.wxs" 2>"$tables/wixl.log") ||
  fail "wixl failed: $(cat "$tables/wixl.log")"
query() { msibuild "$output" -q "$1" >/dev/null 2>&1 || fail "refused: $1"; }

perUser='(INTEGRATIONFOLDERS="per-user" OR INTEGRATIONFOLDERS="both")'
shared='(INTEGRATIONFOLDERS="shared" OR INTEGRATIONFOLDERS="both")'
# Each folder the MSI may make: its component, its path, and when it is asked for.
folders=(
  "OrbelantaFolder|C:\\Orbelanta|$perUser"
  "UtilitariosFolder|C:\\Orbelanta\\Utilitarios|$perUser"
  "PonteFolder|C:\\Orbelanta\\Utilitarios\\Ponte|$perUser"
  "PerUserIntegration|C:\\Orbelanta\\Utilitarios\\Ponte\\Integracao|$perUser"
  "GavruselFolder|C:\\Gavrusel|$shared"
  "ServerFolder|C:\\Gavrusel\\Server|$shared"
  "SharedIntegration|C:\\Gavrusel\\Server\\Integracao|$shared"
  "LogFolder|[LOGBASE]\\Log|LOGBASE"
  "PlomirLogFolder|[LOGBASE]\\Log\\Plomir|LOGBASE"
)

# A folder is made when asked for and absent (<NAME>FOUND: it exists), and kept by an upgrade
# when an earlier version made it (<NAME>OWNED: its component is installed).
printf 'Property\tSignature_\ns72\ts72\nAppSearch\tProperty\tSignature_\n' >"$tables/AppSearch.idt"
printf 'Signature_\tParent\tPath\tDepth\ns72\tS72\tS255\tI2\nDrLocator\tSignature_\tParent\tPath\n' \
  >"$tables/DrLocator.idt"
printf 'Signature_\tComponentId\tType\ns72\ts38\tI2\nCompLocator\tSignature_\n' >"$tables/CompLocator.idt"
components=$(msiinfo export "$output" Component | tr -d '\r')
# Public properties the elevated part of an install must see as the caller set them.
secure=(INTEGRATIONFOLDERS LOGBASE WIX_DOWNGRADE_DETECTED WIX_UPGRADE_DETECTED)
for folder in "${folders[@]}"; do
  IFS='|' read -r component path asked <<<"$folder"
  name=${component^^}
  guid=$(awk -F'\t' -v c="$component" '$1 == c { print $2 }' <<<"$components")
  [ -n "$guid" ] || fail "no component $component"
  printf '%sFOUND\t%sFound\n%sOWNED\t%sOwned\n' "$name" "$component" "$name" "$component" \
    >>"$tables/AppSearch.idt"
  secure+=("${name}FOUND" "${name}OWNED")
  printf '%sFound\t\t%s\t0\n' "$component" "$path" >>"$tables/DrLocator.idt"
  printf '%sOwned\t%s\t0\n' "$component" "$guid" >>"$tables/CompLocator.idt"
  query "UPDATE Component SET Condition = '($asked AND NOT ${name}FOUND) OR ${name}OWNED' WHERE Component = '$component'"
done
query "UPDATE Property SET Value = '$(IFS=';'; echo "${secure[*]}")' WHERE Property = 'SecureCustomProperties'"
for table in AppSearch DrLocator CompLocator; do
  msibuild "$output" -i "$tables/$table.idt" >/dev/null 2>&1 || fail "cannot import $table"
done
msibuild "$output" -i "$here/msi/MsiLockPermissionsEx.idt" >/dev/null 2>&1 ||
  fail "cannot import MsiLockPermissionsEx"
for sequence in InstallExecuteSequence InstallUISequence; do
  query "INSERT INTO $sequence (Action, Sequence) VALUES ('AppSearch', 50)"
done

# The Event Log source: its message files as REG_EXPAND_SZ ("#%"), which wixl cannot write, and
# its key removed with its component ("-").
eventKey='SYSTEM\CurrentControlSet\Services\EventLog\Application\Plomir Relay'
query "UPDATE Registry SET Value = '#%[INSTALLDIR]plomir-relay.exe' WHERE Component_ = 'EventSource' AND Value = '[INSTALLDIR]plomir-relay.exe'"
query "INSERT INTO Registry (Registry, Root, \`Key\`, Name, Component_) VALUES ('EventSourceKey', 2, '$eventKey', '-', 'EventSource')"

# The same version installed again replaces the one installed, never a second product.
# msiinfo ends its lines with CR LF.
upgradeCode=$(msiinfo export "$output" Property | tr -d '\r' | awk -F'\t' '$1 == "UpgradeCode" { print $2 }')
query "DELETE FROM Upgrade WHERE ActionProperty = 'WIX_UPGRADE_DETECTED'"
# From 0.0.0 (Wine matches no row without a lower bound) to this version, both inclusive, with
# the features' states carried over.
query "INSERT INTO Upgrade (UpgradeCode, VersionMin, VersionMax, Attributes, ActionProperty) VALUES ('$upgradeCode', '0.0.0', '$version', 769, 'WIX_UPGRADE_DETECTED')"
query "INSERT INTO LaunchCondition (Condition, Description) VALUES ('INTEGRATIONFOLDERS=\"none\" OR $perUser OR $shared', 'INTEGRATIONFOLDERS is per-user, shared, both or none.')"
