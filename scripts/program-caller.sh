#!/usr/bin/env bash
# The integrators' guide's program caller, taken out of the guide itself, compiled with the
# cross compiler and run under Wine against the native plomir-testserver, with only its host and
# port put in: it prints the answer and ends with 0; with no server, the outcome status 14 and
# never the earlier answer; with no relay, that it did not start.
# Usage: scripts/program-caller.sh RELAY TESTSERVER
set -euo pipefail
relay=$(realpath "$1")
testserver=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/test-server.sh
source "$here/test-server.sh"
fail() { echo "program-caller: $*" >&2; exit 1; }
work=$(mktemp -d)
export WINEPREFIX=${WINEPREFIX:-$(dirname "$relay")/wineprefix}
drive="$WINEPREFIX/drive_c"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work" "$drive/Program Files/Plomir" "$drive/Gavrusel" "$drive/Apps"' EXIT

# The guide's ```c block.
awk '/^```c$/ { inside = 1; next } inside && /^```$/ { exit } inside' "$here/../docs/integrators.md" \
  >"$work/caller.c"
grep -q 'host = "cmd1.example.com", \*port = "3434"' "$work/caller.c" || fail "no caller in the guide"

"$testserver" >"$work/server.out" 2>&1 &
port=$(serverPort "$work/server.out")
[ -n "$port" ] || fail "the test server did not start"
closed=$(freePort)

# caller PORT: the guide's caller for that port, built; runs it, prints its output and status.
caller() {
  sed "s/host = \"cmd1.example.com\", \*port = \"3434\"/host = \"127.0.0.1\", *port = \"$1\"/" \
    "$work/caller.c" >"$work/caller-$1.c"
  x86_64-w64-mingw32-gcc -Wall -Werror -o "$work/caller-$1.exe" "$work/caller-$1.c" ||
    fail "the guide's caller does not compile"
  local status=0
  (cd "$work" && WINE_RUN_ONCE=1 "$here/wine-run.sh" "$work/caller-$1.exe") || status=$?
  echo "status=$status"
}

mkdir -p "$drive/Program Files/Plomir" "$drive/Gavrusel/Server/Integracao"
cp "$relay" "$drive/Program Files/Plomir/plomir-relay.exe"
output=$(caller "$port" | tr -d '\r')
[ "$(tail -n 1 <<<"$output")" = status=0 ] || fail "with a server: $output"
grep -qx "OK" <<<"$output" || fail "no answer printed: $output"
grep -qx "command: SALDO 42" "$work/server.out" || fail "the server got no command"
printf 'an earlier answer\r\n' >"$drive/Gavrusel/Server/Integracao/retorno_plomir.txt"
output=$(caller "$closed" | tr -d '\r')
[ "$(tail -n 1 <<<"$output")" = status=14 ] || fail "without a server: $output"
grep -q "no answer: exit status 14" <<<"$output" || fail "without a server: $output"
grep -q "an earlier answer" <<<"$output" && fail "without a server the earlier answer was shown"
rm "$drive/Program Files/Plomir/plomir-relay.exe"
output=$(caller "$port" | tr -d '\r')
[ "$(tail -n 1 <<<"$output")" = status=1 ] || fail "without the relay: $output"
grep -q "^the relay did not start: error " <<<"$output" || fail "without the relay: $output"
echo "program-caller: the guide's C caller works as printed"
