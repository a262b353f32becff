#!/usr/bin/env bash
# Starts the program: bash scripts/run.sh [FILE.vkd] [--screenshot OUT.png]
# Installs what is missing, builds the release when it is missing or older than the sources, and
# opens the scene file, or the demo scene the build makes when none is named. Without a display it
# says so; --screenshot then runs the program under Xvfb and writes a picture of its window.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/release
program=$build/Marovindle/App/Marovindle

file=""
screenshot=""
while (($#)); do
  case $1 in
    --screenshot)
      [[ $# -ge 2 ]] || { echo "run.sh: --screenshot needs a file name" >&2; exit 2; }
      screenshot=$(realpath -m -- "$2")
      shift 2 ;;
    -h|--help)
      echo "usage: bash scripts/run.sh [FILE.vkd] [--screenshot OUT.png]"
      exit 0 ;;
    *)
      [[ -z $file ]] || { echo "run.sh: only one scene file can be opened" >&2; exit 2; }
      file=$(realpath -- "$1")
      shift ;;
  esac
done

# The build speaks only when it fails: one line says it runs and how long it took, and a failure
# prints the build's whole output, which holds the compiler's messages.
build_program() {
  local log=$build/run-build.log started=$SECONDS
  mkdir -p "$build"
  printf 'run.sh: building the program in %s ... ' "$build"
  if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMV_BENCH=OFF &&
      cmake --build "$build" -j "$(nproc)" --target Marovindle; } >"$log" 2>&1; then
    echo "failed:"
    cat "$log"
    exit 1
  fi
  echo "done in $((SECONDS - started)) s"
}

bash "$root/scripts/install-deps.sh"
if [[ ! -x $program ]] || [[ -n $(find "$root" -path "$root/build" -prune -o -newer "$program" \
      \( -name '*.cpp' -o -name '*.h' -o -name CMakeLists.txt -o -name '*.cmake' -o -name '*.glsl' \) -print -quit) ]]; then
  build_program
fi

arguments=()
if [[ -n $file ]]; then
  arguments+=("$file")
else
  arguments+=("$(dirname "$program")/Demo/Demo.vkd" --play)
fi

if [[ -n $screenshot ]]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$program" "${arguments[@]}" --screenshot "$screenshot"
fi
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "run.sh: no display is available; use --screenshot OUT.png to get a picture of the window from Xvfb"
  exit 1
fi
exec "$program" "${arguments[@]}"
