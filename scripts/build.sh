#!/usr/bin/env bash
# Builds the extension modules in place with CMake and Ninja, for the
# interpreter of .venv. CMake configures build/ only when it is not configured
# yet or the interpreter or the build tools changed; Ninja then rebuilds what
# changed (and has CMake regenerate when a CMakeLists.txt changed). The output
# goes to build/build.log and is shown only when the build fails; while
# something is compiled, one line tells how far the build is ("[n/N]"), as
# it goes.
#
# With "test", it also builds the core library on its own into build-core/,
# configured without Python (which proves that it needs none), with its C++
# unit tests: build-core/core_tests. Ctrl+C stops it with a line that names
# the stage under way.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/progress.sh
default_path
stage="Building the C++ modules"
stop_on_interrupt

py="$PWD/.venv/bin/python"
export PATH="$PWD/.venv/bin:$PATH"
mkdir -p build
log=build/build.log
stamp=build/.configured-for
want=$("$py" -c 'import sys; from importlib.metadata import version as v
print(sys.executable, sys.version.split()[0], *(v(p) for p in ("cmake", "ninja", "pybind11")))')

# A compiler that the kernel killed (out of memory) fails in its own words;
# the build tools themselves end by the signal.
fail() {
  local status=$?
  cat "$log" >&2
  if grep -q "Killed signal terminated program" "$log"; then status=137; fi
  killed_note "${stage:-The build}" "$status"
  echo "The build failed; its output is in $log." >&2
  exit 1
}
: > "$log"
if [ ! -f build/build.ninja ] || [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  rm -f "$stamp"
  stage="Configuring the C++ build"
  echo "Configuring the C++ build (finding the compiler, Python and pybind11; a minute or two)…"
  cmake -S . -B build -G Ninja -DPython_EXECUTABLE="$py" -DCMAKE_BUILD_TYPE=Release >> "$log" 2>&1 || fail
  echo "$want" > "$stamp"
fi
build_with_progress "Building the C++ modules…" cmake --build build -j "$(nproc)" || fail
if [ "${1:-app}" = test ]; then
  if [ ! -f build-core/build.ninja ]; then
    stage="Configuring the build of the C++ core"
    echo "Configuring the build of the C++ core and its unit tests…"
    cmake -S . -B build-core -G Ninja -DAPP_PYTHON_MODULES=OFF -DAPP_CORE_TESTS=ON -DCMAKE_BUILD_TYPE=Release \
      >> "$log" 2>&1 || fail
  fi
  build_with_progress "Building the C++ core and its unit tests…" cmake --build build-core -j "$(nproc)" || fail
fi
