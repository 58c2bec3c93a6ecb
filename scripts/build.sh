#!/usr/bin/env bash
# Builds the extension modules in place with CMake and Ninja, for the
# interpreter of .venv. CMake configures build/ only when it is not configured
# yet or the interpreter or the build tools changed; Ninja then rebuilds what
# changed (and has CMake regenerate when a CMakeLists.txt changed). The output
# goes to build/build.log and is shown only when the build fails; while
# something is compiled, one line tells how far the build is ("[n/N]").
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
# Runs a build into the log; Ninja's status lines ("[n/N] ...") show as
# "LABEL [n/N]": on a terminal one line updated in place, elsewhere a line
# per tenth of the build. Nothing shows when there is nothing to build.
build_with_progress() {
  local label=$1 tty=0
  shift
  [ -t 1 ] && tty=1
  "$@" 2>&1 | tee -a "$log" | awk -v label="$label" -v tty="$tty" '
    match($0, /^\[[0-9]+\/[0-9]+\]/) {
      split(substr($0, 2, RLENGTH - 2), nt, "/"); if (nt[1] + 0 == 0) next; n = nt[1] + 0; t = nt[2] + 0
      if (tty) printf "\r%s [%d/%d]", label, n, t
      else if (!shown || int(10 * n / t) > tenth) { print label " [" n "/" t "]"; tenth = int(10 * n / t); shown = 1 }
      fflush()
    }
    END { if (tty && n) print "" }'
}
: > "$log"
if [ ! -f build/build.ninja ] || [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  rm -f "$stamp"
  echo "Configuring the C++ build…"
  cmake -S . -B build -G Ninja -DPython_EXECUTABLE="$py" -DCMAKE_BUILD_TYPE=Release >> "$log" 2>&1 || fail
  echo "$want" > "$stamp"
fi
build_with_progress "Building the C++ modules…" cmake --build build -j "$(nproc)" || fail
if [ "${1:-app}" = test ]; then
  if [ ! -f build-core/build.ninja ]; then
    cmake -S . -B build-core -G Ninja -DAPP_PYTHON_MODULES=OFF -DAPP_CORE_TESTS=ON -DCMAKE_BUILD_TYPE=Release \
      >> "$log" 2>&1 || fail
  fi
  build_with_progress "Building the C++ core and its unit tests…" cmake --build build-core -j "$(nproc)" || fail
fi
