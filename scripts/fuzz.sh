#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds
# (default 30), seeded with the files its fuzz/NAME.seeds names and given the options of
# fuzz/NAME.flags (one a line, such as -max_len or -malloc_limit_mb). A crash fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-30}
build=build/fuzz

shopt -s nullglob
targets=(fuzz/*.cpp)
((${#targets[@]})) || exit 0

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMV_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DMV_BENCH=OFF
cmake --build "$build" -j "$(nproc)"

for source in "${targets[@]}"; do
  name=$(basename "$source" .cpp)
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  if [[ -f "fuzz/$name.seeds" ]]; then
    while read -r pattern; do
      [[ -n "$pattern" ]] && seeds+=($root/$pattern)
    done <"fuzz/$name.seeds"
  fi
  cp -n "${seeds[@]}" "$corpus/" 2>/dev/null || true
  flags=()
  if [[ -f "fuzz/$name.flags" ]]; then
    while read -r flag; do
      [[ -n "$flag" ]] && flags+=("$flag")
    done <"fuzz/$name.flags"
  fi
  echo "fuzzing $name for ${seconds}s ${flags[*]}"
  "$build/fuzz/$name" -max_total_time="$seconds" -rss_limit_mb=4096 -print_final_stats=1 "${flags[@]}" "$corpus"
done
