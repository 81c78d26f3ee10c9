#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's own prefix, made on first use.
set -euo pipefail

wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
export WINEPREFIX=${WINEPREFIX:-$(cd "$(dirname "$0")/.." && pwd)/build/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export DISPLAY=

mkdir -p "$WINEPREFIX"
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot --init >/dev/null 2>&1
    "${wine%/*}/wineserver" -w 2>/dev/null || wineserver -w 2>/dev/null || true
  fi
) 9>"$WINEPREFIX/.lock"

# A program that Wine could not even start says nothing at all; that happens now and then when
# programs follow each other closely, and such a start is tried once more. A program that may
# itself end silently with a non-zero status (the relay: 217, or an outcome's status) must never
# run twice: WINE_RUN_ONCE=1 turns the retry off.
output=$(mktemp)
trap 'rm -f "$output"' EXIT
attempts=(1 2)
[ "${WINE_RUN_ONCE:-}" != 1 ] || attempts=(1)
for attempt in "${attempts[@]}"; do
  status=0
  "$wine" "$@" >"$output" 2>&1 || status=$?
  if [ "$status" -eq 0 ] || [ -s "$output" ]; then break; fi
  echo "wine-run: attempt $attempt gave status $status and no output" >&2
done
cat "$output"
exit "$status"
