#!/usr/bin/env bash
# Builds the core library and its C++ unit tests a second way, with clang
# against LLVM's C++ library (libc++, whose strings keep up to 22 bytes inside
# the string object, where libstdc++ keeps 15) and under AddressSanitizer and
# UndefinedBehaviorSanitizer, into build-core-san/, and runs them. The core
# holds only what the language promises: a view that would outlive its
# characters, an overflow or a read past a buffer fails here. The build also
# checks every file the writer writes (CORE_CHECK_WRITES), as debug and fuzz
# builds do. Extra arguments go to the test program (doctest's options).
#
#   scripts/core_sanitized.sh [doctest options]
#
# Needs clang-14, libc++-14-dev and libc++abi-14-dev (scripts/setup.sh test
# installs them); scripts/test.sh runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/progress.sh
default_path
[ -d .venv/bin ] && export PATH="$PWD/.venv/bin:$PATH"  # cmake and ninja of the set-up
stage="Building the C++ core under the sanitizers"
stop_on_interrupt

BUILD=build-core-san
CXX="${SAN_CXX:-clang++-14}"
mkdir -p "$BUILD"
log="$BUILD/build.log"
: > "$log"
fail() { cat "$log" >&2; echo "The sanitized build of the core failed; its output is in $log." >&2; exit 1; }
if [ ! -f "$BUILD/build.ninja" ]; then
  echo "Configuring the sanitized build of the C++ core (libc++, ASan, UBSan)…"
  flags="-stdlib=libc++ -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  cmake -S . -B "$BUILD" -G Ninja -DAPP_PYTHON_MODULES=OFF -DAPP_CORE_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DCMAKE_EXE_LINKER_FLAGS="-stdlib=libc++ -fsanitize=address,undefined" -DAPP_CHECK_WRITES=ON \
    >> "$log" 2>&1 || fail
fi
build_with_progress "Building the sanitized C++ core and its unit tests…" cmake --build "$BUILD" -j "$(nproc)" || fail
ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" "$BUILD/core_tests" --no-intro "$@"
