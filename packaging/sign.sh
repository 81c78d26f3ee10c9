#!/usr/bin/env bash
# Signs one exe or MSI in place with Authenticode (SHA-256), with the PKCS#12 file that
# CODESIGN_PKCS12 names and its password from CODESIGN_PASSWORD; with CODESIGN_TIMESTAMP_URL, also
# an RFC 3161 time-stamp from that server. The password travels through a pipe, never on a command line.
# Usage: packaging/sign.sh FILE
set -euo pipefail
file=$1
: "${CODESIGN_PKCS12:?names the PKCS#12 file}"
[ -f "$CODESIGN_PKCS12" ] || { echo "sign: no file $CODESIGN_PKCS12" >&2; exit 1; }
timestamp=()
[ -z "${CODESIGN_TIMESTAMP_URL:-}" ] || timestamp=(-ts "$CODESIGN_TIMESTAMP_URL")
signed="$file.signed"
trap 'rm -f "$signed"' EXIT
osslsigncode sign -pkcs12 "$CODESIGN_PKCS12" -readpass <(printf '%s' "${CODESIGN_PASSWORD:-}") \
  -h sha256 -n "Plomir relay" "${timestamp[@]}" -in "$file" -out "$signed" >/dev/null
mv "$signed" "$file"
