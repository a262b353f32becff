#!/usr/bin/env bash
# Runs every libFuzzer target for the given number of seconds (default 30), as many at once as there
# are processors, each seeded with the files its NAME.seeds beside its source names and given the
# options of NAME.flags there (one a line, such as -max_len or -malloc_limit_mb). The targets' sources
# are fuzz/*.cpp and, for those that include Qt, Marovindle/*/fuzz/*.cpp. The targets come from the test
# command's build (build/test: clang, AddressSanitizer and UndefinedBehaviorSanitizer), which is
# configured when it is missing and brought up to date. A target's output goes to
# build/test/fuzz-logs/NAME.log; a target that finds a crash has its log printed and fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-30}
build=build/test

shopt -s nullglob
targets=(fuzz/*.cpp Marovindle/*/fuzz/*.cpp)
((${#targets[@]})) || exit 0

[[ -f $build/build.ninja ]] || cmake --preset test >/dev/null
cmake --build "$build" -j "$(nproc)" --target mv_fuzz_targets >/dev/null

logs=$build/fuzz-logs
rm -rf "$logs"
mkdir -p "$logs"

# Reads a one-a-line list (blank lines skipped) into the array named by $2.
read_list() {
  local -n list=$2
  list=()
  [[ -f $1 ]] || return 0
  while read -r line; do
    [[ -n $line ]] && list+=("$line")
  done <"$1"
}

fuzz_one() {
  local folder=$(dirname "$1") name=$(basename "$1" .cpp)
  local corpus=$build/corpus/$name patterns flags seeds=()
  mkdir -p "$corpus"
  read_list "$folder/$name.seeds" patterns
  for pattern in "${patterns[@]}"; do
    seeds+=($root/$pattern)
  done
  cp -n "${seeds[@]}" "$corpus/" 2>/dev/null || true
  read_list "$folder/$name.flags" flags
  local status=0
  "$build/fuzz/$name" -max_total_time="$seconds" -rss_limit_mb=4096 -print_final_stats=1 "${flags[@]}" \
    "$corpus" >"$logs/$name.log" 2>&1 || status=$?
  echo "$status" >"$logs/$name.status"
}

# Each target runs for its time however many share the processors: up to two for each.
at_once=$((2 * $(nproc)))
echo "fuzzing ${#targets[@]} targets for ${seconds}s each, $at_once at a time"
for source in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= at_once)); do
    wait -n || true
  done
  fuzz_one "$source" &
done
wait

failed=()
for source in "${targets[@]}"; do
  name=$(basename "$source" .cpp)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$name.log")
  if [[ $(cat "$logs/$name.status" 2>/dev/null) == 0 ]]; then
    echo "fuzz $name: ${runs:-?} runs, no crash"
  else
    failed+=("$name")
    echo "fuzz $name: FAILED; its output without the progress lines:"
    grep -v '^#[0-9]' "$logs/$name.log" || true
  fi
done
if ((${#failed[@]})); then
  echo "fuzz.sh: failed: ${failed[*]}"
  exit 1
fi
