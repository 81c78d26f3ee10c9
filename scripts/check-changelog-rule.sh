#!/usr/bin/env bash
# The release's changelog rule (packaging/check-changelog.cmake), on changelogs made here: a
# release section opening the file passes; "Unreleased", another version or no section fails.
# Usage: scripts/check-changelog-rule.sh
set -euo pipefail
rule=$(cd "$(dirname "$0")/.." && pwd)/packaging/check-changelog.cmake
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check-changelog-rule: $*" >&2; exit 1; }
check() { printf '# Changelog\n\n%s\n- a change\n' "$1" >"$scratch/CHANGELOG.md"
  cmake -DCHANGELOG="$scratch/CHANGELOG.md" -DVERSION=1.2.0 -P "$rule" >/dev/null 2>&1; }
check "## 1.2.0 - 2027-01-15" || fail "a release's own section was refused"
for top in "## Unreleased" "## 1.1.0 - 2026-12-16" "## 1.2.0" "### 1.2.0 - 2027-01-15"; do
  if check "$top"; then fail "\"$top\" passed"; fi
done
echo "check-changelog-rule: a release packages only under its own changelog section"
