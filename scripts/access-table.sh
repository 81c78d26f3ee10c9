#!/usr/bin/env bash
# Who else can get at a user's files, seen by the real programs: a per-user integration folder
# that every user may write and a command file that another Unix user owns give plomir-check
# notes (never a FAIL: its exit status is that of the same set-up without them) and the relay's
# trace `owner=other`. The Linux programs natively, or the Windows ones under Wine (which reads
# Unix owners and mode bits back as an access list). Needs root to hand a file to another user.
# Usage: scripts/access-table.sh linux|wine RELAY CHECK
set -euo pipefail
kind=$1
relay=$(realpath "$2")
check=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "access-table: $*" >&2; exit 1; }
[ "$kind" = linux ] || [ "$kind" = wine ] || fail "the first argument is linux or wine"
if [ "$(id -u)" != 0 ]; then
  echo "access-table: handing a file to another user needs root; skipped"
  exit 0
fi
work=$(mktemp -d)
[ "$kind" = linux ] || export WINEPREFIX=${WINEPREFIX:-$(dirname "$relay")/wineprefix}
if [ "$kind" = linux ]; then drive="$work/c"; else drive="$WINEPREFIX/drive_c"; fi
trap 'rm -rf "$work" "$drive/Orbelanta"' EXIT
integration="$drive/Orbelanta/Utilitarios/Ponte/Integracao"
suffix=$$
mkdir -p "$integration" "$work/Orbelanta/relay"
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

run "$relay" "$suffix" >/dev/null
grep -q " command-file: state=found, .*owner=other, others=" "$work"/Orbelanta/Log/Plomir/*.trace ||
  fail "the trace's command-file line lacks owner=other: $(cat "$work"/Orbelanta/Log/Plomir/*.trace)"
echo "access-table: the $kind programs report who else can get in"
