#!/usr/bin/env bash
# Builds the extension modules in place with CMake and Ninja, for the
# interpreter of .venv. CMake configures build/ only when it is not configured
# yet or the interpreter or the build tools changed; Ninja then rebuilds what
# changed (and has CMake regenerate when a CMakeLists.txt changed). The output
# goes to build/build.log and is shown only when the build fails.
#
# With "test", it also builds the core library on its own into build-core/,
# configured without Python (which proves that it needs none), with its C++
# unit tests: build-core/core_tests.
set -euo pipefail
cd "$(dirname "$0")/.."

py="$PWD/.venv/bin/python"
export PATH="$PWD/.venv/bin:$PATH"
mkdir -p build
log=build/build.log
stamp=build/.configured-for
want=$("$py" -c 'import sys; from importlib.metadata import version as v
print(sys.executable, sys.version.split()[0], *(v(p) for p in ("cmake", "ninja", "pybind11")))')

fail() { cat "$log" >&2; echo "The build failed; its output is in $log." >&2; exit 1; }
: > "$log"
if [ ! -f build/build.ninja ] || [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  rm -f "$stamp"
  cmake -S . -B build -G Ninja -DPython_EXECUTABLE="$py" -DCMAKE_BUILD_TYPE=Release >> "$log" 2>&1 || fail
  echo "$want" > "$stamp"
fi
cmake --build build -j "$(nproc)" >> "$log" 2>&1 || fail
if [ "${1:-app}" = test ]; then
  if [ ! -f build-core/build.ninja ]; then
    cmake -S . -B build-core -G Ninja -DAPP_PYTHON_MODULES=OFF -DAPP_CORE_TESTS=ON -DCMAKE_BUILD_TYPE=Release \
      >> "$log" 2>&1 || fail
  fi
  cmake --build build-core -j "$(nproc)" >> "$log" 2>&1 || fail
fi
