#!/usr/bin/env bash
# What stands at the relay's files, with the relay started as a second, unprivileged account
# (nobody): a FIFO, a device or a link at the command file, the response file, the day's log and
# the trace ends each run within seconds with its failure word (the trace: switched off, the run
# goes on) and leaves every target as it was; with private files on, root's files open to others
# at the response and command files end with file-owner, untouched. Needs root (CI runs as root),
# which alone can start the relay as another account.
# Usage: scripts/file-types.sh RELAY TESTSERVER
set -euo pipefail
relay=$(realpath "$1")
testserver=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/test-server.sh
source "$here/test-server.sh"
fail() { echo "file-types: $*" >&2; exit 1; }
if [ "$(id -u)" != 0 ]; then
  echo "file-types: skipped: starting the relay as another account needs root"
  exit 0
fi

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$relay" "$work/plomir-relay"
"$testserver" >"$work/server.out" 2>&1 &
port=$(serverPort "$work/server.out")
[ -n "$port" ] || fail "the test server did not start: $(cat "$work/server.out")"

integration="$work/c/Gavrusel/Server/Integracao"
log="$work/apps/Log/Plomir"
day=$(date +%d%m%y)
: >"$work/no-settings.ini"

# fresh: an empty tree the unprivileged account may write in, a command for the server, and
# another user's file (root's, writable by anyone) that no run may touch.
fresh() {
  rm -rf "$work/c" "$work/apps" "$work/theirs"
  mkdir -p "$integration" "$log" "$work/apps/relay"
  chmod -R 777 "$work/c" "$work/apps"
  printf 'x|127.0.0.1|%s|STATUS\r\n' "$port" >"$integration/plomir.txt"
  chmod 644 "$integration/plomir.txt"
  printf 'theirs\r\n' >"$work/theirs"
  chmod 666 "$work/theirs"
}

# run [VARIABLE=VALUE…]: the relay as nobody; prints its exit status. A run that has not ended
# within 20 s has hung.
run() {
  local status=0
  (cd "$work/apps/relay" && timeout 20 setpriv --reuid=65534 --regid=65534 --clear-groups \
    env -i PLOMIR_DRIVE_ROOT="$work/c" PLOMIR_SETTINGS="$work/no-settings.ini" \
    PLOMIR_EARLY_ANSWER=1 "$@" "$work/plomir-relay") || status=$?
  echo "$status"
}
traced() { cat "$log"/*.trace 2>/dev/null | tr -d '\r'; }
untouched() { [ "$(cat "$work/theirs")" = $'theirs\r' ] || fail "$1: another user's file changed"; }

# plant KIND PATH: a FIFO, a device (a link to one) or a link to another user's file at PATH.
plant() {
  rm -f "$2"
  case "$1" in
    fifo) mkfifo -m 666 "$2" ;;
    device) ln -s /dev/zero "$2" ;;
    link) ln -s "$work/theirs" "$2" ;;
  esac
}
# case NAME FILE KIND EXPECTED-STATUS WORD: plants KIND (fifo, device, link) at FILE, runs the
# relay with its trace on, and checks the status, the failure word and the planted target.
case_() {
  local name=$1 file=$2 kind=$3 status=$4 word=$5
  fresh
  plant "$kind" "$file"
  local got
  got=$(run PLOMIR_TRACE=1)
  [ "$got" = "$status" ] || fail "$name: exit status $got, expected $status; trace: $(traced)"
  if [ -n "$word" ]; then
    traced | grep -q " end: failure=$word, " || fail "$name: no failure=$word in: $(traced)"
  fi
  untouched "$name"
  echo "file-types: $name: $got${word:+ ($word)}"
}

case_ "fifo at the command file" "$integration/plomir.txt" fifo 217 command-file-open
case_ "device at the command file" "$integration/plomir.txt" device 217 command-file-open
case_ "fifo at the response file" "$integration/retorno_plomir.txt" fifo 217 response-reset
case_ "device at the response file" "$integration/retorno_plomir.txt" device 217 response-reset
# A link at the command or response file is followed outside private files, as callers may
# rely on; private files refuse it (e2e.AccessTable).
for kind in fifo device link; do
  # The log: a missing command file makes the run log.
  fresh
  rm -f "$integration/plomir.txt"
  plant "$kind" "$log/Plomir_$day.log"
  got=$(run PLOMIR_TRACE=1)
  [ "$got" = 217 ] || fail "$kind at the log: exit status $got; trace: $(traced)"
  traced | grep -q " end: failure=log-open, " || fail "$kind at the log: $(traced)"
  untouched "$kind at the log"
  echo "file-types: $kind at the log: 217 (log-open)"
  # The trace switches itself off; the run answers as without it.
  fresh
  plant "$kind" "$log/Plomir_$day.trace"
  got=$(run PLOMIR_TRACE=1)
  [ "$got" = 0 ] || fail "$kind at the trace: exit status $got"
  [ "$(cat "$integration/retorno_plomir.txt")" = $'OK\r' ] || fail "$kind at the trace: no answer"
  untouched "$kind at the trace"
  echo "file-types: $kind at the trace: 0, answered without a trace"
done

# Private files, per-user layout: root's files open to others are not the user's alone.
perUser="$work/c/Orbelanta/Utilitarios/Ponte/Integracao"
private() {
  local name=$1 file=$2
  rm -rf "$work/c" "$work/Orbelanta"
  mkdir -p "$perUser" "$work/Orbelanta/relay" "$work/Orbelanta/Log/Plomir"
  chmod -R 777 "$work/c" "$work/Orbelanta"
  printf 'x|127.0.0.1|%s|STATUS\r\n' "$port" >"$perUser/plomir_7.txt"
  chown 65534:65534 "$perUser/plomir_7.txt"
  chmod 600 "$perUser/plomir_7.txt"
  printf 'left\r\n' >"$file"
  chown 0:0 "$file"
  chmod 666 "$file"
  local status=0
  (cd "$work/Orbelanta/relay" && timeout 20 setpriv --reuid=65534 --regid=65534 --clear-groups \
    env -i PLOMIR_DRIVE_ROOT="$work/c" PLOMIR_SETTINGS="$work/no-settings.ini" \
    PLOMIR_PRIVATE_FILES=1 PLOMIR_TRACE=1 "$work/plomir-relay" 7) || status=$?
  [ "$status" = 217 ] || fail "$name: exit status $status"
  cat "$work/Orbelanta/Log/Plomir/"*.trace | grep -q " end: failure=file-owner, " ||
    fail "$name: $(cat "$work/Orbelanta/Log/Plomir/"*.trace)"
  [ "$(cat "$file")" = $'left\r' ] || fail "$name: the file changed"
  [ "$(stat -c %a "$file")" = 666 ] || fail "$name: the file's mode changed"
  echo "file-types: $name: 217 (file-owner)"
}
private "root's response file open to others" "$perUser/retorno_plomir_7.txt"
private "root's command file others may change" "$perUser/plomir_7.txt"
echo "file-types: no file type or link hangs a run or redirects a write"
