#!/usr/bin/env bash
# Release build and run of every benchmark program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/build.sh
for program in build/release/bench/bench_*; do
  "$program" "$@"
done
