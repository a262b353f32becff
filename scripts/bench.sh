#!/usr/bin/env bash
# Release build and run of every benchmark program. A program that fails does not stop the others;
# the run ends naming it and exits non-zero.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/build.sh
failed=()
for program in build/release/bench/bench_*; do
  # The programs only: a benchmark that runs the program's code leaves its trace log ("NAME.log") beside it.
  [[ -f $program && -x $program ]] || continue
  "$program" "$@" || failed+=("$(basename "$program")")
done
if ((${#failed[@]})); then
  echo "bench.sh: failed: ${failed[*]}"
  exit 1
fi
