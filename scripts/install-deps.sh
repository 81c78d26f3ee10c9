#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when they are missing.
# Usage: scripts/install-deps.sh [extra packages...]
set -euo pipefail

packages=(cmake ninja-build g++ libgtest-dev libgmock-dev googletest locales libssl-dev openssl osslsigncode
  ca-certificates wixl msitools stunnel4 mono-mcs mono-runtime "$@")
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The stamp tests render dates the Brazilian and the German way, and the Windows suite runs
# under the Japanese locale for code page 932; make those locales when the machine lacks them.
for locale in pt_BR de_DE ja_JP; do
  if ! locale -a 2>/dev/null | grep -qix "$locale.utf8"; then
    localedef -i "$locale" -f UTF-8 "$locale.UTF-8"
  fi
done
