#!/usr/bin/env bash
# The TLS table: one set of certificate cases run against one relay, the Linux one natively or
# the Windows one under Wine, always against the native plomir-testserver (so the Linux build's
# must exist). Each row checks the run's outcome and its trace's tls result word. Roots-mode rows
# need the test CA among the system's roots: the Linux relay is pointed at it with
# SSL_CERT_FILE; under Wine, as root only, those rows run in a private mount namespace with a
# copy of the CA bundle holding it and a throwaway prefix. The wildcard rows need names that
# point at loopback: a hosts file in the same namespace (root only, for both relays). The
# machine's own files never change.
# The relay runs once per row: only a start that Wine itself could not make is tried again.
# Usage: scripts/tls-table.sh linux|wine RELAY TESTSERVER
set -euo pipefail
kind=$1
relay=$(realpath "$2")
testserver=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/test-server.sh
source "$here/test-server.sh"
fail() { echo "tls-table: $*" >&2; cat apps/Log/Plomir/*.trace 2>/dev/null | grep -E " (client-certificate|end|tls):" >&2; exit 1; }
[ "$kind" = linux ] || [ "$kind" = wine ] || fail "the first argument is linux or wine"
[ -x "$testserver" ] || fail "$testserver is missing: build the Linux preset first"
command -v openssl >/dev/null || fail "openssl is missing (scripts/install-deps.sh installs it)"

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work" "${WINEPREFIX:-/nonexistent}/drive_c/Gavrusel"' EXIT
cd "$work"
quiet() { "$@" >/dev/null 2>&1 || fail "failed: $*"; }
# An RSA key of the given bits, unless the name's key was made already (an EC one, by eckey).
key() { [ -f "$1.key" ] || quiet openssl genrsa -out "$1.key" "${2:-2048}"; }
eckey() { quiet openssl genpkey -algorithm EC -pkeyopt "ec_paramgen_curve:$2" -out "$1.key"; }
# name, subject-alternative names (empty: none), issuer (empty: self-signed), digest (-sha256),
# key bits (2048), validity (-days 2)
leaf() {
  key "$1" "${5:-2048}"
  if [ -n "$2" ]; then printf 'subjectAltName=%s\n' "$2" >"$1.ext"; else : >"$1.ext"; fi
  quiet openssl req -new -key "$1.key" -subj "/CN=$1" -out "$1.csr"
  if [ -z "$3" ]; then signer=(-signkey "$1.key"); else signer=(-CA "$3.pem" -CAkey "$3.key" -CAcreateserial); fi
  # shellcheck disable=SC2086
  quiet openssl x509 -req -in "$1.csr" "${signer[@]}" "${4:--sha256}" ${6:--days 2} \
    -extfile "$1.ext" -out "$1.pem"
}
# name, subject, key bits
intermediate() {
  key "$1" "$3"
  quiet openssl req -new -key "$1.key" -subj "/CN=$2" -out "$1.csr"
  quiet openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile inter.ext -out "$1.pem"
}
key ca
quiet openssl req -x509 -new -key ca.key -subj "/CN=Plomir Test CA" -days 2 -out ca.pem \
  -addext basicConstraints=critical,CA:TRUE
printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign\n' >inter.ext
intermediate inter "Plomir Test Intermediate" 2048
intermediate weakInter "Plomir Test Weak Intermediate" 1024
leaf good "DNS:localhost,IP:127.0.0.1" ca
leaf other "DNS:other.example" ca
leaf cnOnly "" ca
leaf self "DNS:localhost,IP:127.0.0.1" ""
leaf selfExpiredOther "DNS:other.example" "" -sha256 2048 "-days -1"
leaf viaInter "DNS:localhost" inter
leaf named "DNS:localhost" ca
leaf expired "DNS:localhost" ca -sha256 2048 "-days -1"
leaf md5 "DNS:localhost" ca -md5
leaf sha1 "DNS:localhost" ca -sha1
leaf sha224 "DNS:localhost" ca -sha224
leaf rsa1024 "DNS:localhost" ca -sha256 1024
leaf viaWeakInter "DNS:localhost" weakInter
cat weakInter.pem >>viaWeakInter.pem
leaf wildcard "DNS:*.relay.test" ca
eckey p256 P-256
leaf p256 "DNS:localhost" ca
eckey p384 P-384
leaf p384 "DNS:localhost" ca -sha384
# Not valid before next year: openssl x509 cannot date a certificate ahead, openssl ca can.
key future
printf 'subjectAltName=DNS:localhost\n' >future.ext
quiet openssl req -new -key future.key -subj "/CN=future" -out future.csr
printf '[ca]\ndefault_ca=test\n[test]\ndatabase=index.txt\nnew_certs_dir=.\ncertificate=ca.pem\nprivate_key=ca.key\nserial=serial\ndefault_md=sha256\npolicy=any\n[any]\ncommonName=supplied\n' >ca.cnf
: >index.txt
echo 01 >serial
next_year=$(($(date -u +%Y) + 1))
quiet openssl ca -batch -notext -config ca.cnf -in future.csr -out future.pem -extfile future.ext \
  -startdate "${next_year}0101000000Z" -enddate "${next_year}1231000000Z"
# Client certificates: one the test CA issued, one another CA issued, one expired.
key otherCa
quiet openssl req -x509 -new -key otherCa.key -subj "/CN=Plomir Other CA" -days 2 -out otherCa.pem \
  -addext basicConstraints=critical,CA:TRUE
leaf shop "" ca
leaf stranger "" otherCa
leaf shopExpired "" ca -sha256 2048 "-days -1"
thumbprint() { openssl x509 -in "$1.pem" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g'; }
# The user's store as the Linux relay reads it: a PEM file by thumbprint, with its key unless
# told otherwise.
# Under Wine: the prefix's CurrentUser\My (or LocalMachine\My: STORE machine), through a PFX
# and the CryptoAPI. Usage: store NAME [keyless] [STORE]
store() {
  if [ "$kind" = wine ]; then
    local file="$1.pfx"
    if [ "${2:-}" = keyless ]; then
      file="$1.cer"
      quiet openssl x509 -in "$1.pem" -outform der -out "$file"
    else
      quiet openssl pkcs12 -export -in "$1.pem" -inkey "$1.key" -name "$1" -out "$file" -passout pass: \
        -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1
    fi
    "$here/wine-run.sh" "$(dirname "$relay")/plomir_import_certificate.exe" "${3:-user}" \
      "Z:${work//\//\\}\\$file" >/dev/null 2>&1 || fail "$1 cannot be put into the prefix's store"
    return
  fi
  local folder="$work/home/.config/plomir/certificates"
  mkdir -p "$folder"
  if [ "${2:-}" = keyless ]; then cat "$1.pem"; else cat "$1.pem" "$1.key"; fi \
    >"$folder/$(thumbprint "$1").pem"
}
pin() {
  echo "sha256//$(openssl x509 -in "$1.pem" -pubkey -noout | openssl pkey -pubin -outform der |
    openssl dgst -sha256 -binary | base64)"
}

# The fixed C: paths: a folder of the run's own for the Linux relay, the prefix's C: under Wine.
drive() { if [ "$kind" = linux ]; then echo "$work/c"; else echo "$WINEPREFIX/drive_c"; fi; }

# A settings file of the run's own with TEXT (printf escapes), as the option that names it.
settings() {
  printf '%b' "$2" >"$work/$1.ini"
  local path="$work/$1.ini"
  [ "$kind" = linux ] || path="Z:${path//\//\\}"
  echo "PLOMIR_SETTINGS=$path"
}

# row NAME CERTIFICATE HOST OPTION EXPECT RESULT [SERVER FLAGS…]
# PORT_TEXT, when set, is how the command file writes the server's port.
# CERTIFICATE: a name above, or plain. OPTION: VARIABLE=VALUE words, or roots (the test CA's
# roots).
# EXPECT: answer, refused or 217. RESULT: the trace's tls result word, or any.
row() {
  local name=$1 certificate=$2 host=$3 option=$4 expect=$5 result=$6
  shift 6
  local integration
  integration="$(drive)/Gavrusel/Server/Integracao"
  rm -rf "$integration" apps server.out
  mkdir -p "$integration" apps/relay
  local tls=()
  [ "$certificate" = plain ] || tls=(--tls-cert "$certificate.pem" --tls-key "$certificate.key")
  "$testserver" "${tls[@]}" "$@" --connections 1 >server.out 2>&1 &
  local server=$!
  local port
  port=$(serverPort server.out)
  [ -n "$port" ] || fail "$name: the test server did not start: $(cat server.out)"
  printf 'x|%s|%s|STATUS\r\n' "$host" "${PORT_TEXT:-$port}" >"$integration/plomir.txt"
  printf 'earlier\r\n' >"$integration/retorno_plomir.txt"
  # An empty settings file of the run's own: none beside the relay under test can change a row.
  : >"$work/no-settings.ini"
  local settings="$work/no-settings.ini"
  [ "$kind" = linux ] || settings="Z:${settings//\//\\}"
  local environment=(PLOMIR_TRACE=1 PLOMIR_EARLY_ANSWER=1 "PLOMIR_SETTINGS=$settings")
  if [ "$option" = roots ]; then
    environment+=(PLOMIR_TLS=1)
    [ "$kind" = wine ] || environment+=(SSL_CERT_FILE="$work/ca.pem")
  else
    local words
    read -ra words <<<"$option"
    environment+=("${words[@]}")
  fi
  local status=0
  if [ "$kind" = linux ]; then
    (cd apps/relay && env -u SSL_CERT_FILE -u SSL_CERT_DIR PLOMIR_DRIVE_ROOT="$work/c" \
      "${environment[@]}" "$relay") || status=$?
  else
    (cd apps/relay && env "${environment[@]}" WINE_RUN_ONCE=1 "$here/wine-run.sh" "$relay" \
      2>/dev/null) || status=$?
    # Status 1 is never the relay's (0, 10 to 15, 217): Wine could not start it, now and then
    # under load. Without a trace the relay never ran, so starting it again runs it once.
    if [ "$status" -eq 1 ] && ! ls apps/Log/Plomir/*.trace >/dev/null 2>&1; then
      status=0
      (cd apps/relay && env "${environment[@]}" WINE_RUN_ONCE=1 "$here/wine-run.sh" "$relay" \
        2>/dev/null) || status=$?
    fi
  fi
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  local response traced
  response=$(cat "$integration/retorno_plomir.txt")
  traced=$(sed -n 's/.* tls: mode=[a-z]*, result=\([a-z-]*\).*/\1/p' apps/Log/Plomir/*.trace \
    2>/dev/null || true)
  case "$expect" in
    answer) [ "$status" -eq 0 ] && [ "$response" = $'OK\r' ] && grep -q '^command: ' server.out ;;
    refused) [ "$status" -eq 0 ] && [ "$response" = $'earlier\r' ] &&
      ! grep -q '^command: ' server.out && grep -q " - SEM CONEXAO COM SERVIDOR" apps/Log/Plomir/*.log ;;
    217) [ "$status" -eq 217 ] && ! grep -q '^command: ' server.out ;;
  esac || fail "$name: exit status $status, response '$response', expected $expect"
  [ "$result" = any ] || [ "$traced" = "$result" ] ||
    fail "$name: the trace says result=${traced:-nothing}, expected $result"
  # A failure that must come before any connection: its word ends the trace, no connect line.
  if [ -n "${FAILURE_WORD:-}" ]; then
    grep -q " end: failure=$FAILURE_WORD," apps/Log/Plomir/*.trace &&
      ! grep -q " connect: " apps/Log/Plomir/*.trace ||
      fail "$name: the trace does not end with $FAILURE_WORD before any connection"
  fi
  echo "tls-table: $kind: $name: $expect${traced:+, $traced}"
}

# Rows that need no test CA among the system's roots.
pinned_rows() {
  row untrusted good localhost PLOMIR_TLS=1 refused untrusted
  row pinned self localhost "PLOMIR_TLS_PIN=$(pin self)" answer verified
  # The key's strength is read from the key itself on both systems (Wine's SChannel gives no
  # size for an EC key).
  row pinned-p256 p256 localhost "PLOMIR_TLS_PIN=$(pin p256)" answer verified
  row pinned-p384 p384 localhost "PLOMIR_TLS_PIN=$(pin p384)" answer verified
  row pinned-expired-other-name selfExpiredOther localhost \
    "PLOMIR_TLS_PIN=$(pin selfExpiredOther)" answer verified
  row second-pin good 127.0.0.1 "PLOMIR_TLS_PIN=$(pin other);$(pin good)" answer verified
  row wrong-pin good localhost "PLOMIR_TLS_PIN=$(pin other)" refused pin-mismatch
  row plain-server plain localhost "PLOMIR_TLS_PIN=$(pin good)" refused plain-server
  row pinned-weak-key rsa1024 localhost "PLOMIR_TLS_PIN=$(pin rsa1024)" refused weak-key
  row client-certificate-optional good localhost "PLOMIR_TLS_PIN=$(pin good)" answer verified \
    --tls-client-cert optional
  # Under TLS 1.3 (Linux) the server refuses only after the handshake, at the greeting's read.
  row client-certificate-required good localhost "PLOMIR_TLS_PIN=$(pin good)" refused any \
    --tls-client-cert required
  row tls-1.1-only good localhost "PLOMIR_TLS_PIN=$(pin good)" refused any --tls-1.1-only
  row dribbling-handshake good localhost "PLOMIR_TLS_PIN=$(pin good)" refused timed-out \
    --tls-dribble
  row malformed-switch good localhost PLOMIR_TLS=yes 217 any
  # Per server, from the settings file: one calling program with a pinned server and a plain
  # one; a server showing another server's key; a blanket variable beside a server's pin.
  local one two
  one=$(settings one-pinned "[server localhost]\ntls = pin\ntls-pin = $(pin good)\n")
  two=$(settings two-pinned "[server localhost]\ntls = pin\ntls-pin = $(pin good)\n[server 127.0.0.1]\ntls = pin\ntls-pin = $(pin other)\n")
  row settings-pinned-server good localhost "$one" answer verified
  row settings-plain-server plain 127.0.0.1 "$one" answer any
  row settings-own-key good localhost "$two" answer verified
  row settings-another-servers-key good 127.0.0.1 "$two" refused pin-mismatch
  # A section protects its server however the command file spells the port and the address
  # that the relay connects to: a skipped section would send the command in clear text.
  local spelled
  spelled=$(settings spelled "[server 127.0.0.1:9418]\ntls = pin\ntls-pin = $(pin good)\n")
  for text in 009418 +9418 " 9418" git; do
    PORT_TEXT=$text row "settings-port-spelled-'$text'" good 127.0.0.1 "$spelled" answer verified \
      --port 9418
  done
  PORT_TEXT=9418 row settings-address-spelled-127.1 good 127.1 "$spelled" answer verified --port 9418
  # A zone the entry does not name, a trailing dot on one side only, and two entries that name
  # one server (refused, rather than the first in the file winning).
  PORT_TEXT=9418 row settings-zone-on-the-command good ::1%1 \
    "$(settings zoned "[server [::1]:9418]\ntls = pin\ntls-pin = $(pin good)\n")" \
    answer verified --port 9418 --ipv6
  PORT_TEXT=9418 row settings-trailing-dot good localhost \
    "$(settings dotted "[server LOCALHOST.:9418]\ntls = pin\ntls-pin = $(pin good)\n")" \
    answer verified --port 9418
  PORT_TEXT=9418 row settings-two-entries-for-one-server good 127.0.0.1 \
    "$(settings twice "[server 0x7f.0.0.1:9418]\ntls = off\n[server 127.0.0.1:9418]\ntls = pin\ntls-pin = $(pin good)\n")" \
    217 any --port 9418
  row settings-pin-beats-variable self localhost \
    "PLOMIR_TLS=1 $(settings self-pinned "[server LOCALHOST]\r\ntls = pin\r\ntls-pin = $(pin self)\r\n")" \
    answer verified
}

# Under Wine the prefix's SChannel fails with some client keys, which Windows never does: it
# hands the key to GnuTLS, which refuses some ("The scanning of a large integer has failed": the
# credentials are refused), and with others the handshake fails. Which
# keys is the key's own matter, so the same key fails again: the certificate is issued anew on a
# fresh key, put into the store again, and the row runs again, three times at most and only for
# those two failures. A fault of the relay's would fail with every key. The row's words name the
# certificate's thumbprint as @thumbprint@.
# Usage: client_row NAME ISSUER STORE ROW-ARGUMENTS…
client_row() {
  local name=$1 issuer=$2 where=$3 output
  shift 3
  for _ in 1 2 3; do
    store "$name" "" "$where"
    if output=$( (row "${@/@thumbprint@/$(thumbprint "$name")}") 2>&1); then
      echo "$output"
      return 0
    fi
    if [ "$kind" != wine ] ||
      ! grep -qE 'SChannel refused the credentials| tls: .*result=handshake-failed' <<<"$output"; then
      break
    fi
    echo "tls-table: wine: $1: Wine's SChannel failed with this key; again with a new key"
    rm -f "$name.key"
    leaf "$name" "" "$issuer"
  done
  echo "$output" >&2
  exit 1
}

# A server (or a terminator in front of one) that lets in only the certificates its CA issued.
client_certificate_rows() {
  # Each just before its row: Wine's PFX import keeps the imported key in one container, so
  # a later import's key would stand for an earlier certificate.
  local pinned="HOME=$work/home PLOMIR_TLS_PIN=$(pin good)"
  client_row shop ca user client-certificate-from-the-store good localhost \
    "$pinned PLOMIR_CLIENT_CERTIFICATE=@thumbprint@" answer verified --client-ca ca.pem
  grep -q '^client certificate: .*CN *= *shop' server.out ||
    fail "client-certificate-from-the-store: the server saw no certificate of shop"
  # Under TLS 1.3 (Linux) the server refuses only after the handshake, at the greeting's read;
  # under TLS 1.2 (Wine) in it.
  row client-certificate-none good localhost "$pinned" refused any --client-ca ca.pem
  if [ "$kind" = wine ]; then
    client_row shop ca machine client-certificate-from-the-machine-store good localhost \
      "$pinned PLOMIR_CLIENT_CERTIFICATE=@thumbprint@ PLOMIR_CLIENT_CERTIFICATE_STORE=machine" \
      answer verified --client-ca ca.pem
  fi
  client_row stranger otherCa user client-certificate-another-ca good localhost \
    "$pinned PLOMIR_CLIENT_CERTIFICATE=@thumbprint@" refused any --client-ca ca.pem
  store shopExpired
  FAILURE_WORD=client-certificate row client-certificate-expired good localhost \
    "$pinned PLOMIR_CLIENT_CERTIFICATE=$(thumbprint shopExpired)" 217 any --client-ca ca.pem
  FAILURE_WORD=client-certificate row client-certificate-not-in-the-store good localhost \
    "$pinned PLOMIR_CLIENT_CERTIFICATE=$(thumbprint other)" 217 any --client-ca ca.pem
  store named keyless
  FAILURE_WORD=client-certificate row client-certificate-without-its-key good localhost \
    "$pinned PLOMIR_CLIENT_CERTIFICATE=$(thumbprint named)" 217 any --client-ca ca.pem
  FAILURE_WORD=tls-config row client-certificate-without-tls plain localhost \
    "HOME=$work/home PLOMIR_CLIENT_CERTIFICATE=$(thumbprint shop)" 217 any
}

roots_rows() {
  row roots good localhost roots answer verified
  row roots-address good 127.0.0.1 roots answer verified
  row another-name other localhost roots refused name-mismatch
  row common-name-only cnOnly localhost roots refused name-mismatch
  row self-signed self localhost roots refused untrusted
  row intermediate-not-sent viaInter localhost roots refused untrusted
  row expired expired localhost roots refused untrusted
  row not-yet-valid future localhost roots refused untrusted
  row address-without-ip-entry named 127.0.0.1 roots refused name-mismatch
  row md5-signature md5 localhost roots refused weak-signature
  row sha1-signature sha1 localhost roots refused weak-signature
  row sha224-signature sha224 localhost roots refused weak-signature
  row rsa1024-leaf rsa1024 localhost roots refused weak-key
  row p256-leaf p256 localhost roots answer verified
  row p384-leaf p384 localhost roots answer verified
  row rsa1024-intermediate viaWeakInter localhost roots refused weak-key
}

# Names under relay.test, which the private namespace's hosts file points at loopback.
wildcard_rows() {
  row wildcard wildcard a.relay.test roots answer verified
  row wildcard-two-labels-deep wildcard b.a.relay.test roots refused name-mismatch
  row wildcard-bare-name wildcard relay.test roots refused name-mismatch
}

# The roots rows that need root: inside a private mount namespace, with a hosts file for the
# wildcard names and, under Wine, the test CA in a copy of the system's bundle.
private_rows() {
  cp /etc/hosts hosts
  echo "127.0.0.1 a.relay.test b.a.relay.test relay.test" >>hosts
  export -f row roots_rows wildcard_rows fail drive serverPort
  export kind relay testserver here work
  unshare -m bash -c '
    set -euo pipefail
    mount --bind "$work/hosts" /etc/hosts
    cd "$work"
    if [ "$kind" = wine ]; then
      mount --bind "$work/bundle.crt" /etc/ssl/certs/ca-certificates.crt
      export WINEPREFIX="$work/prefix"
      roots_rows
    fi
    wildcard_rows
    [ "$kind" = linux ] || wineserver -k 2>/dev/null || /usr/lib/wine/wineserver -k 2>/dev/null || true
  '
}

[ "$kind" = linux ] || export WINEPREFIX=${WINEPREFIX:-$(dirname "$relay")/wineprefix}
pinned_rows
client_certificate_rows
[ "$kind" = wine ] || roots_rows
if [ "$(id -u)" != 0 ]; then
  echo "tls-table: the rows that need a private mount namespace (root) are skipped"
  exit 0
fi
bundle=/etc/ssl/certs/ca-certificates.crt
[ -f "$bundle" ] || fail "$bundle is missing (ca-certificates)"
cat "$bundle" ca.pem >bundle.crt
private_rows
echo "tls-table: the $kind relay holds the table"
