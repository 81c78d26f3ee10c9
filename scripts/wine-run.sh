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

exec "$wine" "$@"
