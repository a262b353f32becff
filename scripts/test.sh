#!/usr/bin/env bash
# The project's test command: installs what is missing, makes the one build that serves both the tests
# and the fuzz targets (clang, Debug, AddressSanitizer and UndefinedBehaviorSanitizer, the fuzzer's
# instrumentation in every library, warnings as errors: the "test" preset of CMakePresets.json), runs
# every test while GCC compiles every source beside them, then runs every fuzz target for 30 s, several
# at once. Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh

jobs=$(nproc)
build=build/test
cmake --preset test
cmake --build "$build" -j "$jobs"

# The leak check at a program's end stops every thread from a tracer, which this clang's sanitizer
# runtime crashes ("Tracer caught signal 11") when its hook of __tls_get_addr took a block of a thread's
# dynamic storage for one of an old glibc's: off, the hook cannot misread, and the check runs whole.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
export QT_QPA_PLATFORM=offscreen
# The drawing tests compare exact pixels: they render on Mesa's llvmpipe through EGL surfaceless,
# which needs no display, also on machines with a GPU.
export LIBGL_ALWAYS_SOFTWARE=1
# Two rasterising threads for each drawing test rather than one per processor: with a test on every
# processor, more only wait on each other. What llvmpipe draws does not depend on how many share the work.
export LP_NUM_THREADS=2
# CTest hides what a skipped test prints, so the one note on missing test data comes from here.
testdata=$(sed -n 's/^MV_TESTDATA_DIR:PATH=//p' "$build/CMakeCache.txt")
if [[ ! -d $testdata && ${MV_REQUIRE_TESTDATA:-0} == 0 ]]; then
  echo "Test data folder $testdata is missing: tests that read it are skipped."
fi
# The release build (scripts/build.sh) takes the system's compiler, GCC, which refuses some of what
# clang takes: a matter of the language, which GCC's front end alone decides. So it checks every
# source (libraries, tests, tools, benchmarks, fuzz targets) as a GCC release build without
# precompiled headers compiles it, without code generation or linking, at a fraction of a build's
# cost (scripts/compile_with_gcc.py). It runs beside the tests, which leave processors idle while
# they wait on their threads, timers and frames.
gcc_build=build/gcc-check
cmake -S . -B "$gcc_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=gcc \
  -DCMAKE_CXX_COMPILER=g++ -DMV_PCH=OFF >/dev/null
python3 scripts/compile_with_gcc.py . "$gcc_build" "$jobs" >"$gcc_build/check.log" 2>&1 &
gcc_check=$!
# As many tests at once as processors: the tests keep them busy, and more at once only spend a quarter
# more processor time on waiting for each other. CTest starts the tests that took longest last time
# first, so that none of them is left running alone at the end; a build that has run no tests yet takes
# the timings of scripts/test-costs.txt (the longest tests, in seconds).
costs=$build/Testing/Temporary/CTestCostData.txt
if [[ ! -f $costs ]]; then
  mkdir -p "$(dirname "$costs")"
  cp scripts/test-costs.txt "$costs"
fi
tests=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" || tests=$?
compiles=0
wait "$gcc_check" || compiles=$?
cat "$gcc_build/check.log"
((tests == 0 && compiles == 0)) || exit 1

bash scripts/fuzz.sh 30
