#!/usr/bin/env bash
# Runs the test programs whose work crosses threads under ThreadSanitizer: bash scripts/tsan.sh [REGEX]
# Builds them into build/tsan (the "tsan" preset of CMakePresets.json: clang, ThreadSanitizer, warnings
# as errors) and runs their tests, or those whose names match REGEX, through CTest, as many at once as
# MV_JOBS says (default: one for each processor). Mesa and Qt are not built with the sanitizer:
# scripts/tsan.supp hides what their own code does, and nothing of the project's. A test that reports a
# data race fails, with the report in its output. The tests read the test data as CI's do: without its
# folder the run fails before it builds. A test that skips itself is named at the end, with its reason.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=build/tsan
# The worker threads and sockets, the scene file's readers ahead, the device layer's and the device
# manager's render threads, the phone server's thread, the documents and the main window over a running
# render thread.
programs=(Common_tests Platform_tests PlatformGfx_tests Doc_tests Direct3DUtil_tests Pelinox_tests
  pelinox_test_server OculusVR_tests MarovindleCore_tests MarovindleFrame_tests MarovindleFrame_DialogsTest)
pattern=${1:-}
jobs=${MV_JOBS:-$(nproc)}

bash scripts/install-deps.sh
cmake --preset tsan >/dev/null
testdata=$(sed -n 's/^MV_TESTDATA_DIR:PATH=//p' "$build/CMakeCache.txt")
if [[ ! -d $testdata ]]; then
  echo "tsan.sh: the test data folder $testdata is missing; its tests run here as in CI" \
    "(another folder: cmake --preset tsan -DMV_TESTDATA_DIR=FOLDER)" >&2
  exit 1
fi
export MV_REQUIRE_TESTDATA=1
cmake --build "$build" -j "$jobs" --target "${programs[@]}"

export TSAN_OPTIONS="suppressions=$root/scripts/tsan.supp second_deadlock_stack=1 history_size=4"
export QT_QPA_PLATFORM=offscreen LIBGL_ALWAYS_SOFTWARE=1
# As in the test command: two rasterising threads for each drawing test, not one for each processor,
# so that what a test runs beside its own threads is the same on every machine.
export LP_NUM_THREADS=2
# Every test carries its program's name as a label.
labels=$(IFS='|'; echo "${programs[*]}")
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" -L "^($labels)\$" ${pattern:+-R "$pattern"} || status=$?
# CTest shows no output of a test that skipped itself: each one's name and the reason it gave, from the
# run's log (GoogleTest's skips, and the cases a Python test program skips, which CTest counts as passed).
awk '/^[0-9]+\/[0-9]+ Test: / { name = $3 }
     /: Skipped$/ { getline reason; skipped[name] = reason }
     / \.\.\. skipped / { reason = $0; sub(/.* \.\.\. skipped /, "", reason); skipped[name " " $1] = reason }
     END { for (name in skipped) printf "skipped: %s: %s\n", name, skipped[name] }' \
  "$build/Testing/Temporary/LastTest.log" | sort
exit "$status"
