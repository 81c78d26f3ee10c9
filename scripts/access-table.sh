#!/usr/bin/env bash
# Who else can get at a user's files, seen by the real programs. First the notes: a per-user
# integration folder that every user may write and a command file that another Unix user owns
# give plomir-check notes (never a FAIL: its exit status is that of the same set-up without
# them; with private files, the command file is a FAIL) and the relay's trace `owner=other`.
# Then private files, against the native plomir-testserver: with PLOMIR_PRIVATE_FILES=1 an
# answer is the user's alone, and a command or response file that another Unix user owns ends
# the run with 217 and `file-owner`, left as it was, with no command sent; the user's own files,
# the shared layout and every run without the option go on as before. The Linux programs
# natively, or the Windows ones under Wine (which reads Unix owners and mode bits back as an
# access list). Needs root to hand a file to another user.
# Usage: scripts/access-table.sh linux|wine RELAY CHECK TESTSERVER
set -euo pipefail
kind=$1
relayExe=$(realpath "$2")
check=$(realpath "$3")
testserver=$(realpath "$4")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/test-server.sh
source "$here/test-server.sh"
fail() { echo "access-table: $*" >&2; exit 1; }
[ "$kind" = linux ] || [ "$kind" = wine ] || fail "the first argument is linux or wine"
if [ "$(id -u)" != 0 ]; then
  echo "access-table: handing a file to another user needs root; skipped"
  exit 0
fi
work=$(mktemp -d)
[ "$kind" = linux ] || export WINEPREFIX=${WINEPREFIX:-$(dirname "$relayExe")/wineprefix}
if [ "$kind" = linux ]; then drive="$work/c"; else drive="$WINEPREFIX/drive_c"; fi
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work" "$drive/Orbelanta" "$drive/Gavrusel"' EXIT
integration="$drive/Orbelanta/Utilitarios/Ponte/Integracao"
shared="$drive/Gavrusel/Server/Integracao"
suffix=$$
mkdir -p "$integration" "$shared" "$work/Orbelanta/relay" "$work/plain/relay"
: >"$work/none.ini"
settings="$work/none.ini"
[ "$kind" = linux ] || settings="Z:${settings//\//\\}"

# run PROGRAM ARGUMENTS…: in the per-user working folder, its output on stdout, its status last.
run() {
  local status=0
  if [ "$kind" = linux ]; then
    (cd "$work/Orbelanta/relay" && env PLOMIR_DRIVE_ROOT="$drive" PLOMIR_SETTINGS="$settings" \
      PLOMIR_TRACE=1 "$@") || status=$?
  else
    (cd "$work/Orbelanta/relay" && env PLOMIR_SETTINGS="$settings" PLOMIR_TRACE=1 \
      WINE_RUN_ONCE=1 "$here/wine-run.sh" "$@" 2>/dev/null | tr -d '\r') || status=$?
  fi
  echo "status=$status"
}

chmod 755 "$integration"
printf 'x|127.0.0.1|1|STATUS\r\n' >"$integration/plomir_$suffix.txt"
healthy=$(run "$check" --user "$suffix" --server 127.0.0.1:1 | tail -n 1)

chmod 777 "$integration"
chown nobody "$integration/plomir_$suffix.txt"
report=$(run "$check" --user "$suffix" --server 127.0.0.1:1)
echo "$report" | grep -q "^note  access: .*Integracao: others may get in: .* write" ||
  fail "no note for a folder others may write: $report"
echo "$report" | grep -q "^note  access: .*plomir_$suffix.txt: owned by .*, another account" ||
  fail "no note for a command file another user owns: $report"
echo "$report" | grep -q "^note  command: " || fail "no commands: $report"
echo "$report" | grep -q "^FAIL  access" && fail "an access FAIL: $report"
[ "$(echo "$report" | tail -n 1)" = "$healthy" ] ||
  fail "the exit status changed: $(echo "$report" | tail -n 1), $healthy before"

# With private files the relay would refuse that command file: a FAIL, and the check's status.
private=$(PLOMIR_PRIVATE_FILES=1 run "$check" --user "$suffix" --server 127.0.0.1:1)
echo "$private" | grep -q "^FAIL  access: .*plomir_$suffix.txt: owned by .*, not by the account running this check .*(file-owner)" ||
  fail "no FAIL for another user's command file with private files: $private"
[ "$(echo "$private" | tail -n 1)" = status=1 ] || fail "not status 1 with private files: $private"

run "$relayExe" "$suffix" >/dev/null
grep -q " command-file: state=found, .*owner=other, others=" "$work"/Orbelanta/Log/Plomir/*.trace ||
  fail "the trace's command-file line lacks owner=other: $(cat "$work"/Orbelanta/Log/Plomir/*.trace)"

# Private files.
"$testserver" >"$work/server.out" 2>&1 &
port=$(serverPort "$work/server.out")
[ -n "$port" ] || fail "the test server did not start: $(cat "$work/server.out")"

# relay FOLDER USER [VARIABLE=VALUE…]: the relay in FOLDER below $work; prints its status.
relay() {
  local folder=$1 user=$2 status=0
  shift 2
  if [ "$kind" = linux ]; then
    (cd "$work/$folder" && env PLOMIR_DRIVE_ROOT="$drive" PLOMIR_SETTINGS="$settings" \
      PLOMIR_TRACE=1 PLOMIR_EARLY_ANSWER=1 "$@" "$relayExe" "$user") || status=$?
  else
    (cd "$work/$folder" && env PLOMIR_SETTINGS="$settings" PLOMIR_TRACE=1 PLOMIR_EARLY_ANSWER=1 \
      WINE_RUN_ONCE=1 "$@" "$here/wine-run.sh" "$relayExe" "$user" >/dev/null 2>&1) || status=$?
  fi
  echo "$status"
}
command() { printf 'x|127.0.0.1|%s|%s\r\n' "$port" "$2" >"$1"; }
sent() { grep -qx "command: $1" "$work/server.out"; }
traced() { cat "$work"/*/Log/Plomir/*.trace 2>/dev/null | tr -d '\r' | grep -q -- "$1"; }
mode() { stat -c %a "$1"; }
owner() { stat -c %U "$1"; }

# The user's own files: the answer comes, and nobody else may read it.
command "$integration/plomir_11.txt" OWN
[ "$(relay Orbelanta/relay 11 PLOMIR_PRIVATE_FILES=1)" = 0 ] || fail "the user's own files: not 0"
sent OWN || fail "the user's own files: the command did not go out"
[ "$(cat "$integration/retorno_plomir_11.txt")" = $'OK\r' ] || fail "the user's own files: no answer"
# No bits for others (Wine gives the group what the list gives Administrators).
[ "$(mode "$integration/retorno_plomir_11.txt" | tail -c 2)" = 0 ] ||
  fail "a created answer lets others in: $(mode "$integration/retorno_plomir_11.txt")"
traced " response-write: size=4" || fail "no response-write line"
if [ "$kind" = linux ]; then
  # Wine merges the folder's entries into a list set on a file that exists; a unit test shows
  # the Windows call through a fake instead.
  printf 'earlier\r\n' >"$integration/retorno_plomir_11.txt"
  chmod 644 "$integration/retorno_plomir_11.txt"
  command "$integration/plomir_11.txt" OWN2
  [ "$(relay Orbelanta/relay 11 PLOMIR_PRIVATE_FILES=1)" = 0 ] || fail "an earlier answer: not 0"
  [ "$(mode "$integration/retorno_plomir_11.txt")" = 600 ] ||
    fail "an earlier answer is still open to others: $(mode "$integration/retorno_plomir_11.txt")"
fi

# Another user's command file: refused as it is, nothing sent.
command "$integration/plomir_12.txt" PLANTED
chown nobody "$integration/plomir_12.txt"
before=$(cat "$integration/plomir_12.txt")
[ "$(relay Orbelanta/relay 12 PLOMIR_PRIVATE_FILES=1)" = 217 ] || fail "a planted command: not 217"
sent PLANTED && fail "a planted command went out"
traced " end: failure=file-owner, path=\"[^\"]*plomir_12.txt\"" ||
  fail "no file-owner line for the command file"
[ "$(cat "$integration/plomir_12.txt")" = "$before" ] && [ "$(owner "$integration/plomir_12.txt")" = nobody ] ||
  fail "the planted command file changed"
# Without the option the same run goes on as before.
[ "$(relay Orbelanta/relay 12)" = 0 ] || fail "without the option: not 0"
sent PLANTED || fail "without the option the command did not go out"

# Another user's response file, made before the user's first run: refused after the greeting.
command "$integration/plomir_13.txt" SQUATTED
printf 'planted\r\n' >"$integration/retorno_plomir_13.txt"
chown nobody "$integration/retorno_plomir_13.txt"
[ "$(relay Orbelanta/relay 13 PLOMIR_PRIVATE_FILES=1)" = 217 ] || fail "a squatted answer: not 217"
sent SQUATTED && fail "the command went out to a squatted answer"
traced " end: failure=file-owner, path=\"[^\"]*retorno_plomir_13.txt\"" ||
  fail "no file-owner line for the response file"
[ "$(cat "$integration/retorno_plomir_13.txt")" = $'planted\r' ] &&
  [ "$(owner "$integration/retorno_plomir_13.txt")" = nobody ] || fail "the squatted answer changed"

# The shared layout's pair belongs to every user: the option leaves it alone.
command "$shared/plomir.txt" SHARED
chown nobody "$shared/plomir.txt"
[ "$(relay plain/relay 14 PLOMIR_PRIVATE_FILES=1)" = 0 ] || fail "the shared layout: not 0"
sent SHARED || fail "the shared layout's command did not go out"
echo "access-table: the $kind programs report who else can get in and keep private files private"
