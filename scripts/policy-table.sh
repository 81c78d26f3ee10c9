#!/usr/bin/env bash
# Machine policy seen by the Windows relay under Wine, in a fresh prefix of its own, with the
# policy written by `wine reg add` as the administrative template's policies write it: no key
# changes nothing; a per-server pin (a value named by the server in the tls and tls-pin lists)
# beats a PLOMIR_SETTINGS file that says tls = off for it, however each list spells the server;
# two entries for one server, a malformed value or one of another type end the run with 217
# before any connection, traced with the key and the value; a name this relay does not read is
# traced and changes nothing; a policy trace = on beats PLOMIR_TRACE=0; settings = beside-relay
# ignores PLOMIR_SETTINGS. Against the native plomir-testserver.
# Usage: scripts/policy-table.sh RELAY TESTSERVER
set -euo pipefail
relay=$(realpath "$1")
testserver=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/test-server.sh
source "$here/test-server.sh"
fail() { echo "policy-table: $*" >&2; exit 1; }
work=$(mktemp -d)
export WINEPREFIX="$work/prefix"
trap 'kill $(jobs -p) 2>/dev/null || true; /usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
drive="$WINEPREFIX/drive_c"
key='HKLM\SOFTWARE\Policies\Plomir\Relay'

"$testserver" >"$work/server.out" 2>&1 &
port=$(serverPort "$work/server.out")
[ -n "$port" ] || fail "the test server did not start: $(cat "$work/server.out")"

wine() { WINE_RUN_ONCE=1 "$here/wine-run.sh" "$@"; }
policy() { wine reg add "$@" /f >/dev/null 2>&1 || fail "reg add $*"; }
clear() { wine reg delete "$key" /f >/dev/null 2>&1 || true; }
wine reg query 'HKLM\SOFTWARE' >/dev/null 2>&1 || true # makes the prefix
mkdir -p "$drive/Apps/Caixa" "$drive/Gavrusel/Server/Integracao"
# The caller's own settings file: no TLS for this server.
printf '[server 127.0.0.1:%s]\r\ntls = off\r\n' "$port" >"$drive/mine.ini"
traces() { find "$drive" -name 'Plomir_*.trace' -print0 | xargs -0r cat | tr -d '\r'; }
# run COMMAND [VARIABLE=VALUE…]: one run in C:\Apps\Caixa; prints its status.
run() {
  local command=$1 status=0
  shift
  find "$drive" -name 'Plomir_*.trace' -delete
  rm -f "$drive/Gavrusel/Server/Integracao/retorno_plomir.txt"
  printf 'x|127.0.0.1|%s|%s\r\n' "$port" "$command" >"$drive/Gavrusel/Server/Integracao/plomir.txt"
  (cd "$drive/Apps/Caixa" && env 'PLOMIR_SETTINGS=C:\mine.ini' PLOMIR_EARLY_ANSWER=1 "$@" \
    WINE_RUN_ONCE=1 "$here/wine-run.sh" "$relay" >/dev/null 2>&1) || status=$?
  echo "$status"
}
sent() { grep -qx "command: $1" "$work/server.out"; }

[ "$(run PLAIN PLOMIR_TRACE=1)" = 0 ] && sent PLAIN || fail "without a policy the run changed"
traces | grep -q " connect: .*tls=off, tls-from=file:2" || fail "without a policy: $(traces)"

policy "$key\\tls" /v "0x7f.0.0.1:$port" /t REG_SZ /d pin
policy "$key\\tls-pin" /v "127.0.0.1:$port" /t REG_SZ /d "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="
[ "$(run PINNED PLOMIR_TRACE=1)" = 0 ] || fail "a policy pin: not 0"
sent PINNED && fail "a policy pin let the command go out in clear text"
traces | grep -q " connect: .*tls=pin, tls-from=policy" || fail "a policy pin: $(traces)"

# What this relay does not read: a newer template's value, the earlier Servers shape.
policy "$key" /v colour /t REG_DWORD /d 1
policy "$key\\Servers\\127.0.0.1:$port" /v tls /t REG_SZ /d off
[ "$(run IGNORED PLOMIR_TRACE=1)" = 0 ] || fail "an unknown policy name: not 0"
sent IGNORED && fail "an unknown policy name undid the policy pin"
traces | grep -qF 'policy-ignored="HKLM\SOFTWARE\Policies\Plomir\Relay value colour"' &&
  traces | grep -qF 'policy-ignored="HKLM\SOFTWARE\Policies\Plomir\Relay\Servers"' ||
  fail "an unknown policy name: $(traces)"

policy "$key\\tls" /v "127.0.0.1:$port" /t REG_SZ /d off
[ "$(run TWICE)" = 217 ] || fail "two entries for one server: not 217"
sent TWICE && fail "two entries for one server let the command go out"
traces | grep -qF "names the same server as value" || fail "two entries for one server: $(traces)"
clear

policy "$key" /v trace /t REG_SZ /d on
[ "$(run TRACED PLOMIR_TRACE=0)" = 0 ] || fail "a policy trace: not 0"
traces | grep -q " start: .*trace=on, trace-from=policy" || fail "a policy trace: $(traces)"
policy "$key" /v settings /t REG_SZ /d beside-relay
[ "$(run BESIDE)" = 0 ] || fail "beside-relay: not 0"
traces | grep -q " start: version=[^,]*, settings=none, settings-variable=ignored, " ||
  fail "beside-relay: $(traces)"
clear

policy "$key" /v trace /t REG_SZ /d yes
[ "$(run MALFORMED)" = 217 ] || fail "a malformed policy value: not 217"
sent MALFORMED && fail "a malformed policy value let the command go out"
traces | grep -qF ' end: failure=settings, path="HKLM\SOFTWARE\Policies\Plomir\Relay", code=0, text="value trace: trace must be on or off", exit=217' ||
  fail "a malformed policy value: $(traces)"
clear
policy "$key" /v trace /t REG_DWORD /d 1
[ "$(run TYPED)" = 217 ] || fail "a policy value of another type: not 217"
traces | grep -qF 'text="value trace is not a string (REG_SZ)"' || fail "another type: $(traces)"
echo "policy-table: machine policy decides first, and a bad one stops every run"
