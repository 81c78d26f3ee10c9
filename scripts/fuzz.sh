#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time (seconds, default 20), starting
# from the seed corpus in fuzz/corpus. Exits non-zero when a target finds a failing input.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
for target in command_file start_stamp command_line subject_alt_names settings; do
  work=$(mktemp -d)
  echo "fuzzing $target for ${seconds}s"
  build/fuzz/${target}_fuzz -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="build/fuzz/${target}-" "$work" "fuzz/corpus/$target" 2>&1 | tail -n 3
  rm -rf "$work"
done
