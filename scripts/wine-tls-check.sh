#!/usr/bin/env bash
# The Windows relay's TLS under Wine, against TLS servers on the Linux side (Python's ssl):
# pinned keys, and, as root, the system's roots with a test CA added inside a private mount
# namespace (a bind-mounted copy of the CA bundle and a throwaway Wine prefix; the machine's
# real bundle is never changed). The relay is started once per row, never retried.
# Usage: scripts/wine-tls-check.sh WINDOWS_BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "wine-tls-check: $*" >&2; exit 1; }
for tool in python3 openssl; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

work=$(mktemp -d)
# The rows use the shared prefix's C:\Gavrusel; other Windows tests expect it gone.
trap 'rm -rf "$work" "$build/wineprefix/drive_c/Gavrusel"' EXIT
cd "$work"
quiet() { "$@" >/dev/null 2>&1 || fail "failed: $*"; }
key() { quiet openssl genrsa -out "$1.key" "${2:-2048}"; }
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
key ca
quiet openssl req -x509 -new -key ca.key -subj "/CN=Plomir Wine Test CA" -days 2 -out ca.pem \
  -addext basicConstraints=critical,CA:TRUE
key inter
printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign\n' >inter.ext
quiet openssl req -new -key inter.key -subj "/CN=Plomir Wine Test Intermediate" -out inter.csr
quiet openssl x509 -req -in inter.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile inter.ext -out inter.pem
leaf good "DNS:localhost,IP:127.0.0.1" ca
leaf other "DNS:other.example" ca
leaf self "DNS:localhost,IP:127.0.0.1" ""
leaf viaInter "DNS:localhost" inter
leaf named "DNS:localhost" ca
leaf md5 "DNS:localhost" ca -md5
leaf sha1 "DNS:localhost" ca -sha1
leaf rsa1024 "DNS:localhost" ca -sha256 1024
leaf expired "DNS:localhost" ca -sha256 2048 "-days -1"
leaf cnOnly "" ca
key weakInter 1024
quiet openssl req -new -key weakInter.key -subj "/CN=Plomir Wine Test Weak Intermediate" \
  -out weakInter.csr
quiet openssl x509 -req -in weakInter.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile inter.ext -out weakInter.pem
leaf viaWeakInter "DNS:localhost" weakInter
cat weakInter.pem >>viaWeakInter.pem
pin() {
  echo "sha256//$(openssl x509 -in "$1.pem" -pubkey -noout | openssl pkey -pubin -outform der |
    openssl dgst -sha256 -binary | base64)"
}

# One connection: TLS with a certificate (or plain text), the greeting, then the command's
# arrival written to <name>.command and the answer.
cat >server.py <<'PY'
import socket, ssl, sys, time, warnings
warnings.simplefilter("ignore", DeprecationWarning)  # TLS 1.1 is asked for on purpose
port_file, certificate, command_file = sys.argv[1:4]
# "NAME+optional" or "NAME+required" asks for a client certificate, "NAME+tls1.1" offers only
# TLS 1.1; "dribble" sends a handshake record's first bytes one every 3 s and never finishes it.
certificate, _, client_certificate = certificate.partition("+")
listener = socket.create_server(("127.0.0.1", 0))
open(port_file, "w").write(str(listener.getsockname()[1]))
listener.settimeout(60)
connection, _ = listener.accept()
try:
    if certificate == "dribble":
        for byte in b"\x16\x03\x03\x40\x00" + bytes(59):
            connection.sendall(bytes([byte]))
            time.sleep(3)
        raise OSError("dribbled")
    if certificate != "plain":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        if client_certificate == "tls1.1":
            context.minimum_version = context.maximum_version = ssl.TLSVersion.TLSv1_1
        elif client_certificate:
            context.load_verify_locations("ca.pem")
            context.verify_mode = (ssl.CERT_OPTIONAL if client_certificate == "optional"
                                   else ssl.CERT_REQUIRED)
        context.set_ciphers("DEFAULT@SECLEVEL=0")  # serves weak certificates too
        context.load_cert_chain(certificate + ".pem", certificate + ".key")
        connection = context.wrap_socket(connection, server_side=True)
    connection.settimeout(60)
    connection.sendall(b"Conectado\x03")
    received = b""
    while b"\r\n.\r\n" not in received:
        piece = connection.recv(65536)
        if not piece:
            break
        received += piece
    if b"\r\n.\r\n" in received:
        open(command_file, "w").write(received.decode(errors="replace"))
        connection.sendall(b"OK\x03")
    connection.recv(1)
except (OSError, ssl.SSLError):
    pass
PY

# row NAME CERTIFICATE HOST EXPECT VARIABLE=VALUE: EXPECT is answer, refused or 217.
row() {
  local name=$1 certificate=$2 host=$3 expect=$4 option=$5
  local integration="$WINEPREFIX/drive_c/Gavrusel/Server/Integracao"
  rm -rf "$integration" relay Log "$name".port "$name".command
  mkdir -p "$integration" relay
  python3 server.py "$name.port" "$certificate" "$name.command" &
  local server=$!
  for _ in $(seq 50); do [ -s "$name.port" ] && break; sleep 0.1; done
  printf 'x|%s|%s|STATUS\r\n' "$host" "$(cat "$name.port")" >"$integration/plomir.txt"
  printf 'earlier\r\n' >"$integration/retorno_plomir.txt"
  local status=0
  (cd relay && env "$option" WINE_RUN_ONCE=1 "$here/wine-run.sh" "$build/plomir-relay.exe") ||
    status=$?
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  local response
  response=$(cat "$integration/retorno_plomir.txt")
  case "$expect" in
    answer) [ "$status" -eq 0 ] && [ "$response" = $'OK\r' ] && [ -s "$name.command" ] ;;
    refused) [ "$status" -eq 0 ] && [ "$response" = $'earlier\r' ] && [ ! -e "$name.command" ] &&
      grep -q " - SEM CONEXAO COM SERVIDOR" Log/Plomir/*.log ;;
    217) [ "$status" -eq 217 ] && [ ! -e "$name.command" ] ;;
  esac || fail "$name: exit status $status, response '$response', expected $expect"
  echo "wine-tls-check: $name: $expect"
}

pinned_rows() {
  row pinned self localhost answer "PLOMIR_TLS_PIN=$(pin self)"
  row second-pin good 127.0.0.1 answer "PLOMIR_TLS_PIN=$(pin other);$(pin good)"
  row wrong-pin good localhost refused "PLOMIR_TLS_PIN=$(pin other)"
  row plain-server plain localhost refused "PLOMIR_TLS_PIN=$(pin good)"
  row pinned-weak-key rsa1024 localhost refused "PLOMIR_TLS_PIN=$(pin rsa1024)"
  row client-certificate-optional good+optional localhost answer "PLOMIR_TLS_PIN=$(pin good)"
  row client-certificate-required good+required localhost refused "PLOMIR_TLS_PIN=$(pin good)"
  row dribbling-handshake dribble localhost refused "PLOMIR_TLS_PIN=$(pin good)"
  row tls-1.1-only good+tls1.1 localhost refused "PLOMIR_TLS_PIN=$(pin good)"
  row malformed-switch good localhost 217 "PLOMIR_TLS=yes"
}

roots_rows() {
  row roots good localhost answer PLOMIR_TLS=1
  row roots-address good 127.0.0.1 answer PLOMIR_TLS=1
  row wrong-name other localhost refused PLOMIR_TLS=1
  row self-signed self localhost refused PLOMIR_TLS=1
  row intermediate-not-sent viaInter localhost refused PLOMIR_TLS=1
  row address-without-ip-entry named 127.0.0.1 refused PLOMIR_TLS=1
  row md5-signature md5 localhost refused PLOMIR_TLS=1
  row sha1-signature sha1 localhost refused PLOMIR_TLS=1
  row rsa1024-leaf rsa1024 localhost refused PLOMIR_TLS=1
  row rsa1024-intermediate viaWeakInter localhost refused PLOMIR_TLS=1
  row expired expired localhost refused PLOMIR_TLS=1
  row common-name-only cnOnly localhost refused PLOMIR_TLS=1
}

export WINEPREFIX="$build/wineprefix"
pinned_rows

if [ "$(id -u)" != 0 ]; then
  echo "wine-tls-check: roots mode skipped: it needs root for a private mount namespace"
  exit 0
fi
bundle=/etc/ssl/certs/ca-certificates.crt
[ -f "$bundle" ] || fail "$bundle is missing (ca-certificates)"
cat "$bundle" ca.pem >bundle.crt
export -f row roots_rows fail
export build here work
# Inside the namespace the test CA is one of the system's roots, for a Wine prefix and
# wineserver of its own that read the bundle afresh.
unshare -m bash -c '
  set -euo pipefail
  mount --bind "$work/bundle.crt" /etc/ssl/certs/ca-certificates.crt
  export WINEPREFIX="$work/prefix"
  cd "$work"
  roots_rows
  wineserver -k 2>/dev/null || /usr/lib/wine/wineserver -k 2>/dev/null || true
'
echo "wine-tls-check: TLS under Wine is sound"
