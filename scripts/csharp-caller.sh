#!/usr/bin/env bash
# The integrators' guide's C# caller, taken out of the guide itself, compiled with Debian's mcs
# and run under mono against the Linux relay and the native plomir-testserver, with only its
# constants put in: with a server it prints the answer and ends with 0; without one it ends with
# the outcome status 14 and never shows the earlier answer; with no relay where it looks, it says
# the relay could not be started.
# Usage: scripts/csharp-caller.sh RELAY TESTSERVER
set -euo pipefail
relay=$(realpath "$1")
testserver=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/test-server.sh
source "$here/test-server.sh"
fail() { echo "csharp-caller: $*" >&2; exit 1; }
command -v mcs >/dev/null && command -v mono >/dev/null ||
  fail "mcs and mono are missing (scripts/install-deps.sh installs them)"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

awk '/^```csharp$/ { inside = 1; next } inside && /^```$/ { exit } inside' \
  "$here/../docs/integrators.md" >"$work/caller.cs"
grep -q 'const string Host = "cmd1.example.com", Port = "3434";' "$work/caller.cs" ||
  fail "no C# caller in the guide"

"$testserver" >"$work/server.out" 2>&1 &
port=$(serverPort "$work/server.out")
[ -n "$port" ] || fail "the test server did not start"
closed=$(freePort)
folder="$work/c/Gavrusel/Server/Integracao"
mkdir -p "$folder"
: >"$work/none.ini"

# caller PORT RELAY: the guide's caller with those put in, built and run; prints its output and
# its status.
caller() {
  sed -e "s|Host = \"cmd1.example.com\", Port = \"3434\"|Host = \"127.0.0.1\", Port = \"$1\"|" \
    -e "s|const string Relay = @\"[^\"]*\"|const string Relay = @\"$2\"|" \
    -e "s|const string Work = @\"[^\"]*\"|const string Work = @\"$work/apps/Caixa\"|" \
    -e "s|const string Folder = @\"[^\"]*\"|const string Folder = @\"$folder\"|" \
    -e "s|const string Log = @\"[^\"]*\"|const string Log = @\"$work/apps/Log/Plomir\"|" \
    "$work/caller.cs" >"$work/caller-run.cs"
  mcs -warnaserror -out:"$work/caller.exe" "$work/caller-run.cs" >"$work/mcs.out" 2>&1 ||
    fail "the guide's caller does not compile: $(cat "$work/mcs.out")"
  local status=0
  PLOMIR_DRIVE_ROOT="$work/c" PLOMIR_SETTINGS="$work/none.ini" mono "$work/caller.exe" ||
    status=$?
  echo "status=$status"
}

output=$(caller "$port" "$relay" | tr -d '\r')
[ "$(tail -n 1 <<<"$output")" = status=0 ] || fail "with a server: $output"
grep -qx "OK" <<<"$output" || fail "no answer printed: $output"
grep -qx "command: SALDO 42" "$work/server.out" || fail "the server got no command"

output=$(caller "$closed" "$relay" | tr -d '\r')
[ "$(tail -n 1 <<<"$output")" = status=14 ] || fail "without a server: $output"
grep -q "^no answer: exit status 14" <<<"$output" || fail "without a server: $output"
grep -qx "OK" <<<"$output" && fail "without a server the earlier answer was shown: $output"

output=$(caller "$port" "$work/missing/plomir-relay" | tr -d '\r')
[ "$(tail -n 1 <<<"$output")" = status=1 ] || fail "without the relay: $output"
grep -q "^the relay could not be started: $work/missing/plomir-relay" <<<"$output" ||
  fail "without the relay: $output"
echo "csharp-caller: the guide's C# caller works as printed"
