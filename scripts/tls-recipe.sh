#!/usr/bin/env bash
# The integrators' guide's "Trying TLS with the test server", from the guide's own text: its
# openssl line makes the certificate, its stunnel.conf (Debian's stunnel) puts TLS in front of
# plomir-testserver (on free ports instead of 3434 and 3435), plomir-check with a pin that
# cannot match prints the server's, and the relay with that pin gets the answer. The Linux programs natively, or
# the Windows ones under Wine.
# Usage: scripts/tls-recipe.sh linux|wine RELAY CHECK TESTSERVER
set -euo pipefail
kind=$1
relay=$(realpath "$2")
check=$(realpath "$3")
testserver=$(realpath "$4")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/test-server.sh
source "$here/test-server.sh"
fail() { echo "tls-recipe: $*" >&2; exit 1; }
command -v stunnel >/dev/null || fail "stunnel is missing (scripts/install-deps.sh installs it)"
guide="$here/../docs/integrators.md"
work=$(mktemp -d)
[ "$kind" = linux ] || export WINEPREFIX=${WINEPREFIX:-$(dirname "$relay")/wineprefix}
if [ "$kind" = linux ]; then drive="$work/c"; else drive="$WINEPREFIX/drive_c"; fi
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work" "$drive/Gavrusel" "$drive/Apps"' EXIT
cd "$work"

plain=$(freePort)
tls=$(freePort)
awk '/^```ini$/ { getline; if ($0 ~ /^; stunnel.conf/) inside = 1 } inside && /^```$/ { exit } inside' \
  "$guide" | sed "s/:3434\$/:$plain/; s/:3435\$/:$tls/" >stunnel.conf
grep -q "^accept = 127.0.0.1:$tls\$" stunnel.conf || fail "no stunnel.conf in the guide"
certificate=$(grep -m1 '^openssl req -x509 ' "$guide") || fail "no openssl line in the guide"
eval "$certificate" >/dev/null 2>&1 || fail "the guide's openssl line failed"

"$testserver" --port "$plain" >server.out 2>&1 &
[ "$(serverPort server.out)" = "$plain" ] || fail "the test server did not start"
stunnel stunnel.conf >stunnel.out 2>&1 &
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$tls") 2>/dev/null && break
  sleep 0.05
done

# run PROGRAM ARGUMENTS…: in C:\Apps\Caixa, with the variables given before it.
run() {
  mkdir -p "$drive/Apps/Caixa"
  if [ "$kind" = linux ]; then
    (cd "$drive/Apps/Caixa" && PLOMIR_DRIVE_ROOT="$drive" PLOMIR_SETTINGS="$work/none.ini" "$@")
  else
    (cd "$drive/Apps/Caixa" && PLOMIR_SETTINGS="Z:${work//\//\\}\\none.ini" WINE_RUN_ONCE=1 \
      "$here/wine-run.sh" "$@" 2>/dev/null | tr -d '\r')
  fi
}
: >none.ini
placeholder=$(grep -m1 -o 'set PLOMIR_TLS_PIN=sha256//A*=' "$guide" | cut -d= -f2-)
[ -n "$placeholder" ] || fail "no placeholder pin in the guide"
report=$(PLOMIR_TLS_PIN=$placeholder run "$check" --server "127.0.0.1:$tls" || true)
pin=$(sed -n 's/^note  pin: \(sha256\/\/[^ ]*\) .*/\1/p' <<<"$report")
[ -n "$pin" ] || fail "plomir-check printed no pin: $report"
grep -q "^FAIL  tls: pin-mismatch" <<<"$report" || fail "the placeholder pin matched: $report"

mkdir -p "$drive/Gavrusel/Server/Integracao"
printf 'x|127.0.0.1|%s|STATUS\r\n' "$tls" >"$drive/Gavrusel/Server/Integracao/plomir.txt"
PLOMIR_TLS_PIN=$pin run "$relay" >/dev/null || fail "the relay failed"
[ "$(cat "$drive/Gavrusel/Server/Integracao/retorno_plomir.txt")" = $'OK\r' ] ||
  fail "no answer through the terminator: $(cat "$drive"/Apps/Log/Plomir/*.log 2>/dev/null)"
grep -qx "command: STATUS" server.out || fail "the test server got no command"
# The recipe removes the earlier answer before the run, so a wrong pin never shows it.
recipe=$(awk '/^set PLOMIR_TLS_PIN=sha256\/\/<the pin/ { inside = 1 } inside && /^```$/ { exit } inside' "$guide")
grep -q '^del C:\\Gavrusel\\Server\\Integracao\\retorno_plomir.txt' <<<"$recipe" ||
  fail "the guide's recipe does not remove the earlier answer first"
rm -f "$drive/Gavrusel/Server/Integracao/retorno_plomir.txt"
PLOMIR_TLS_PIN=$placeholder run "$relay" >/dev/null || fail "the relay failed with a wrong pin"
[ ! -e "$drive/Gavrusel/Server/Integracao/retorno_plomir.txt" ] ||
  fail "a wrong pin left a response file"
grep -q " - SEM CONEXAO COM SERVIDOR" "$drive"/Apps/Log/Plomir/*.log ||
  fail "a wrong pin logged nothing"
echo "tls-recipe: the guide's TLS recipe works for the $kind programs"
