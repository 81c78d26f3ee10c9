#!/usr/bin/env bash
# A real relay run against plomir-testserver on loopback, shown as the calling program sees
# it: the command file, the response file's bytes, the exit status; then a run that fails and
# its log line. Exits non-zero if anything does not happen as shown.
# PLOMIR_BIN names a folder with built binaries; without it the demo builds them first.
set -euo pipefail
cd "$(dirname "$0")/.."

bin=${PLOMIR_BIN:-}
if [ -z "$bin" ]; then
  scripts/install-deps.sh >&2
  cmake --preset default >/dev/null
  cmake --build --preset default --target plomir-relay plomir-testserver >/dev/null
  bin=build/default
fi
bin=$(cd "$bin" && pwd)

demo=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$demo"
}
trap cleanup EXIT
fail() { echo "DEMO FAILED: $*" >&2; exit 1; }

drive="$demo/c"
integration="$drive/Gavrusel/Server/Integracao"
work="$demo/apps/relay"
mkdir -p "$integration" "$work"

"$bin/plomir-testserver" --connections 1 --answer "Saldo: 1.234,56" >"$demo/server.out" &
server_pid=$!
for _ in $(seq 100); do
  grep -q "listening on port" "$demo/server.out" 2>/dev/null && break
  sleep 0.05
done
port=$(sed -n 's/^listening on port //p' "$demo/server.out")
[ -n "$port" ] || fail "the test server did not start"

printf 'demo|127.0.0.1|%s|SALDO 42\r\n' "$port" >"$integration/plomir.txt"

echo "== Drive root (C:) is $drive"
echo "== Command file C:\\Gavrusel\\Server\\Integracao\\plomir.txt:"
od -An -c "$integration/plomir.txt"
echo "== Running plomir-relay in $work (the server answers after the relay's 6 s pause)"
status=0
(cd "$work" && PLOMIR_DRIVE_ROOT="$drive" "$bin/plomir-relay") || status=$?
echo "exit status: $status"
echo "== The server received:"
sed -n 's/^command: /  /p' "$demo/server.out"
echo "== Response file C:\\Gavrusel\\Server\\Integracao\\retorno_plomir.txt:"
od -An -c "$integration/retorno_plomir.txt"
[ "$status" -eq 0 ] || fail "exit status $status"
[ "$(cat "$integration/retorno_plomir.txt")" = $'Saldo: 1.234,56\r' ] ||
  fail "the response file does not hold the answer and CR LF"
[ "$(wc -c <"$integration/retorno_plomir.txt")" -eq 17 ] || fail "the response file has extra bytes"

wait "$server_pid" || true
server_pid=
echo
echo "== The server has gone; running plomir-relay again"
status=0
(cd "$work" && PLOMIR_DRIVE_ROOT="$drive" "$bin/plomir-relay") || status=$?
echo "exit status: $status"
log=$(ls "$demo"/apps/Log/Plomir/Plomir_*.log)
echo "== Outcome log $log:"
cat "$log"
[ "$status" -eq 0 ] || fail "exit status $status"
grep -q ' - SEM CONEXAO COM SERVIDOR'$'\r''$' "$log" || fail "no SEM CONEXAO line in the log"
echo "== The response file still holds the first run's answer:"
od -An -c "$integration/retorno_plomir.txt"
echo
echo "Demo finished as shown."
