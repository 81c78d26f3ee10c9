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
secure=(INSTALLDIR INTEGRATIONFOLDERS LOGBASE WIX_DOWNGRADE_DETECTED WIX_UPGRADE_DETECTED)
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
# What an earlier install was told (the InstallRecord component's values), read back as
# REMEMBERED<NAME> and used where this install is not told it again: a value on the command
# line wins.
printf 'Signature_\tRoot\tKey\tName\tType\ns72\ti2\ts255\tS255\tI2\nRegLocator\tSignature_\n' \
  >"$tables/RegLocator.idt"
customActions=()
for name in INSTALLDIR INTEGRATIONFOLDERS LOGBASE; do
  printf 'REMEMBERED%s\tRemembered%s\n' "$name" "$name" >>"$tables/AppSearch.idt"
  # 2: the raw value; 16: the 64-bit view, where the 64-bit component wrote it.
  printf 'Remembered%s\t2\tSOFTWARE\\Plomir\\Relay\t%s\t18\n' "$name" "$name" >>"$tables/RegLocator.idt"
  secure+=("REMEMBERED$name")
  customActions+=("Restore$name|$name|[REMEMBERED$name]|NOT $name AND REMEMBERED$name")
done
# The log folder's base is LOGBASE's alone, never the installer's default for a folder.
customActions+=("SetLogBaseDir|LogBaseDir|[LOGBASE]|LOGBASE")
query "UPDATE Property SET Value = '$(IFS=';'; echo "${secure[*]}")' WHERE Property = 'SecureCustomProperties'"
for table in AppSearch DrLocator CompLocator RegLocator; do
  msibuild "$output" -i "$tables/$table.idt" >/dev/null 2>&1 || fail "cannot import $table"
done
msibuild "$output" -i "$here/msi/MsiLockPermissionsEx.idt" >/dev/null 2>&1 ||
  fail "cannot import MsiLockPermissionsEx"
for sequence in InstallExecuteSequence InstallUISequence; do
  query "INSERT INTO $sequence (Action, Sequence) VALUES ('AppSearch', 50)"
done
# Type 51 sets a property; each runs after AppSearch and before the launch conditions.
step=60
for action in "${customActions[@]}"; do
  IFS='|' read -r name property value condition <<<"$action"
  query "INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('$name', 51, '$property', '$value')"
  for sequence in InstallExecuteSequence InstallUISequence; do
    query "INSERT INTO $sequence (Action, Condition, Sequence) VALUES ('$name', '$condition', $step)"
  done
  step=$((step + 1))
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
query "INSERT INTO LaunchCondition (Condition, Description) VALUES ('NOT INTEGRATIONFOLDERS OR INTEGRATIONFOLDERS=\"none\" OR $perUser OR $shared', 'INTEGRATIONFOLDERS is per-user, shared, both or none.')"
# INSTALLDIR and LOGBASE are absolute local paths: a drive letter, a colon and a backslash. A
# relative one would be taken from msiexec's current folder.
for name in INSTALLDIR LOGBASE; do
  rooted=""
  for letter in {A..Z}; do rooted+="${rooted:+ OR }$name ~<< \"$letter:\\\""; done
  query "INSERT INTO LaunchCondition (Condition, Description) VALUES ('NOT $name OR $rooted', '$name must be an absolute local path: a drive letter, a colon and a backslash, as C:\\Apps.')"
done
# An upgrade removes the old version first; it never removes the folders that version made, so
# they keep their identity and permissions, and the new version finds them (<NAME>FOUND) and
# leaves their permissions alone.
query "UPDATE InstallExecuteSequence SET Condition = 'NOT UPGRADINGPRODUCTCODE' WHERE Action = 'RemoveFolders'"
