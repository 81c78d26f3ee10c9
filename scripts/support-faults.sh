#!/usr/bin/env bash
# The three faults support meets most, staged for the Windows relay under Wine, each followed as
# the support guide says: the day's log names the outcome, the trace's line names the cause, and
# the guide has a row for that word. A server that is down (refused), a server slower than the
# relay's waits (no answer within 56 s: stopped-by=timed-out), and a server whose key changed
# (Debian's stunnel in front of the native plomir-testserver with another key: pin-mismatch).
# Usage: scripts/support-faults.sh RELAY TESTSERVER
set -euo pipefail
relay=$(realpath "$1")
testserver=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/test-server.sh
source "$here/test-server.sh"
fail() { echo "support-faults: $*" >&2; exit 1; }
support="$here/../docs/support.md"
work=$(mktemp -d)
export WINEPREFIX=${WINEPREFIX:-$(dirname "$relay")/wineprefix}
drive="$WINEPREFIX/drive_c"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work" "$drive/Gavrusel" "$drive/Apps"' EXIT
cd "$work"

# fault NAME PORT OUTCOME TRACE-WORD ROW [VARIABLE=VALUE…]: one traced run against PORT; its log
# line must be OUTCOME, its trace must hold TRACE-WORD, and support.md must hold ROW.
fault() {
  local name=$1 port=$2 outcome=$3 word=$4 row=$5
  shift 5
  rm -rf "$drive/Gavrusel" "$drive/Apps"
  mkdir -p "$drive/Gavrusel/Server/Integracao" "$drive/Apps/Caixa"
  printf 'x|127.0.0.1|%s|STATUS\r\n' "$port" >"$drive/Gavrusel/Server/Integracao/plomir.txt"
  (cd "$drive/Apps/Caixa" && env PLOMIR_TRACE=1 PLOMIR_SETTINGS="Z:${work//\//\\}\\none.ini" "$@" \
    WINE_RUN_ONCE=1 "$here/wine-run.sh" "$relay" >/dev/null 2>&1) || fail "$name: the run failed"
  grep -q -- "$outcome" "$drive"/Apps/Log/Plomir/Plomir_*.log || fail "$name: no log line '$outcome'"
  tr -d '\r' <"$drive"/Apps/Log/Plomir/Plomir_*.trace | grep -q -- "$word" ||
    fail "$name: the trace lacks $word"
  grep -qF -- "$row" "$support" || fail "$name: support.md has no row '$row'"
}
: >none.ini

fault "a server that is down" "$(freePort)" " - SEM CONEXAO COM SERVIDOR" " connect: .*result=refused," \
  '`refused`: nothing listens on that port'

"$testserver" --no-answer >slow.out 2>&1 &
slow=$(serverPort slow.out)
[ -n "$slow" ] || fail "the slow test server did not start"
fault "a server slower than the waits" "$slow" " - SEM RESPOSTA DO SERVIDOR" \
  " received: .*stopped-by=timed-out" '` with `received: … stopped-by=timed-out` | the server was slower'

# The server's key changed: the caller still pins the old one.
for key in old new; do
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$key.key" -out "$key.pem" >/dev/null 2>&1
done
oldPin="sha256//$(openssl x509 -in old.pem -pubkey -noout | openssl pkey -pubin -outform der |
  openssl dgst -sha256 -binary | openssl base64)"
"$testserver" >plain.out 2>&1 &
plain=$(serverPort plain.out)
tls=$(freePort)
printf 'foreground = yes\n[t]\naccept = 127.0.0.1:%s\nconnect = 127.0.0.1:%s\ncert = new.pem\nkey = new.key\n' \
  "$tls" "$plain" >stunnel.conf
stunnel stunnel.conf >stunnel.out 2>&1 &
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$tls") 2>/dev/null && break; sleep 0.05; done
fault "a server whose key changed" "$tls" " - SEM CONEXAO COM SERVIDOR" " tls: mode=pin, result=pin-mismatch," \
  '| `pin-mismatch` | the `pin` field is the key the relay saw' "PLOMIR_TLS_PIN=$oldPin"
echo "support-faults: each staged fault leads from the log to its cause and its row"
