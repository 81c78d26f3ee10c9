#!/usr/bin/env bash
# Prints the functions a Windows exe imports, one "DLL function" pair a line, sorted, with the
# DLL's name in capitals (the linker's spelling varies).
# Usage: scripts/list-imports.sh EXE
set -euo pipefail
x86_64-w64-mingw32-objdump -p "$1" | awk '
  /^\tDLL Name: / { dll = toupper($3); next }
  /^\t[ \t]*vma:/ { next }
  dll != "" && NF == 0 { dll = ""; next }
  dll != "" && NF >= 3 && $1 ~ /^[0-9a-f]+$/ { print dll, $3 }
' | LC_ALL=C sort -u
