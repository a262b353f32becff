#!/usr/bin/env bash
# Release build of the whole project into build/release, the benchmarks included: said each time, since
# scripts/run.sh builds the program alone in the same folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMV_BENCH=ON
cmake --build build/release -j "$(nproc)"
