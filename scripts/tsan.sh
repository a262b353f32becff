#!/usr/bin/env bash
# Runs the test programs whose work crosses threads under ThreadSanitizer: bash scripts/tsan.sh [REGEX]
# Builds them into build/tsan (the "tsan" preset of CMakePresets.json: clang, ThreadSanitizer, warnings
# as errors) and runs their tests, or those whose names match REGEX, through CTest, as many at once as
# MV_JOBS says (default: one for each processor). Mesa and Qt are not built with the sanitizer:
# scripts/tsan.supp hides what their own code does, and nothing of the project's. A test that reports a
# data race fails, with the report in its output.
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
cmake --build "$build" -j "$jobs" --target "${programs[@]}"

export TSAN_OPTIONS="suppressions=$root/scripts/tsan.supp second_deadlock_stack=1 history_size=4"
export QT_QPA_PLATFORM=offscreen LIBGL_ALWAYS_SOFTWARE=1
# Every test carries its program's name as a label.
labels=$(IFS='|'; echo "${programs[*]}")
ctest --test-dir "$build" --output-on-failure -j "$jobs" -L "^($labels)\$" ${pattern:+-R "$pattern"}
