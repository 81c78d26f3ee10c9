#!/usr/bin/env bash
# The Windows relay's Event Log entries under Wine, which keeps no log to read back but prints
# each entry's insertion strings on its eventlog debug channel (warnings on warn:eventlog,
# errors on err:eventlog), on the process's standard error. With event-log on: a closed port
# gives one warning with the server's host and port, a server that closes before answering one
# with the no-answer message, a folder at the day's log one error with its failure word; with it
# off, none. Against the native plomir-testserver.
# Usage: scripts/event-log.sh RELAY TESTSERVER
set -euo pipefail
relay=$(realpath "$1")
testserver=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/test-server.sh
source "$here/test-server.sh"
fail() { echo "event-log: $*" >&2; exit 1; }
work=$(mktemp -d)
export WINEPREFIX=${WINEPREFIX:-$(dirname "$relay")/wineprefix}
drive="$WINEPREFIX/drive_c"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work" "$drive/Gavrusel" "$drive/EventLogRun"' EXIT
"$here/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1 || true # makes the prefix
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)

"$testserver" --close-before-command >"$work/server.out" 2>&1 &
port=$(serverPort "$work/server.out")
[ -n "$port" ] || fail "the test server did not start"
closed=$(freePort)
integration="$drive/Gavrusel/Server/Integracao"
: >"$work/none.ini"

# prepare PORT: a fresh C:\EventLogRun\Caixa and a command for PORT.
prepare() {
  rm -rf "$integration" "$drive/EventLogRun"
  mkdir -p "$integration" "$drive/EventLogRun/Caixa"
  printf 'x|127.0.0.1|%s|SALDO 42\r\n' "$1" >"$integration/plomir.txt"
}
# runRelay [VARIABLE=VALUE…]: one run there with Wine's eventlog channel on; its standard error's
# eventlog lines in $work/entries, its status printed.
runRelay() {
  local status=0
  (cd "$drive/EventLogRun/Caixa" && env WINEDEBUG=-all,warn+eventlog,err+eventlog \
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" DISPLAY= \
    PLOMIR_SETTINGS="Z:${work//\//\\}\\none.ini" PLOMIR_EARLY_ANSWER=1 "$@" \
    "$wine" "$relay" >/dev/null 2>"$work/stderr") || status=$?
  grep "eventlog" "$work/stderr" | tr -d '\r' >"$work/entries" || true
  echo "$status"
}
run() {
  prepare "$1"
  shift
  runRelay "$@"
}
has() { grep -q "$1:eventlog.*$2" "$work/entries" || fail "$3: no $1 with $2: $(cat "$work/entries")"; }

[ "$(run "$closed" PLOMIR_EVENT_LOG=1)" = 0 ] || fail "a closed port: not 0"
has warn "SEM CONEXAO COM SERVIDOR" "a closed port"
has warn "127.0.0.1" "a closed port"
has warn "$closed" "a closed port"
grep -q "SALDO" "$work/entries" && fail "a closed port: the command reached the entry"
grep -q "err:eventlog" "$work/entries" && fail "a closed port: an error entry"

[ "$(run "$port" PLOMIR_EVENT_LOG=1)" = 0 ] || fail "no answer: not 0"
has warn "SEM RESPOSTA DO SERVIDOR" "no answer"

[ "$(run "$closed")" = 0 ] || fail "the option off: not 0"
[ ! -s "$work/entries" ] || fail "the option off wrote an entry: $(cat "$work/entries")"

# A folder at the day's log: the run logs (no command file) and ends with 217.
prepare "$closed"
rm "$integration/plomir.txt"
mkdir -p "$drive/EventLogRun/Log/Plomir/Plomir_$(date +%d%m%y).log"
status=$(runRelay PLOMIR_EVENT_LOG=1)
[ "$status" = 217 ] || fail "a folder at the log: $status, not 217"
has err "log-open" "a folder at the log"
echo "event-log: the relay's entries, as Wine shows them"
