#!/usr/bin/env bash
# Builds every extension module a second way, under AddressSanitizer and
# UndefinedBehaviorSanitizer and with every written subtitle file checked
# (CORE_CHECK_WRITES), into build-san-modules/, and runs the Python tests of
# the text roads against them: regrouping, paste, caption split, office,
# bilingual workbook, revival, polish. A view into freed memory, an overflow
# or a read past a buffer anywhere under a binding fails here, with the
# sanitizer's report. The modules in the checkout's package folders stay as
# scripts/build.sh made them: the sanitized ones are laid out in package
# folders of their own (build-san-modules/modules/tab1, …, each with the
# checkout's __init__.py), which come first on the tests' path; the test run
# fails when any module it loaded came from the checkout instead.
# Extra arguments go to pytest; test files among them take the place of the
# text roads' tests.
#
#   scripts/modules_sanitized.sh [pytest arguments]
#
# The interpreter itself is not sanitized: the sanitizers' run-time library is
# loaded into it first (LD_PRELOAD), and Python's objects are allocated with
# malloc, where the sanitizer sees them. scripts/test.sh runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/progress.sh
default_path
[ -d .venv/bin ] && export PATH="$PWD/.venv/bin:$PATH"  # cmake and ninja of the set-up
stage="Building the C++ modules under the sanitizers"
stop_on_interrupt

BUILD=build-san-modules
MODULES="$PWD/$BUILD/modules"
CXX="${SAN_MODULES_CXX:-g++}"
py="$PWD/.venv/bin/python"
mkdir -p "$BUILD"
log="$BUILD/build.log"
: > "$log"
fail() { cat "$log" >&2; echo "The sanitized build of the modules failed; its output is in $log." >&2; exit 1; }
# Configured again when the interpreter (the modules are built for it) or the
# flags changed. The C++ library checks its own preconditions too (an index
# past a string's or vector's end, within its capacity, that ASan cannot see).
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS"
stamp="$BUILD/.configured-for"
want="$("$py" -c 'import sys; print(sys.executable, sys.version.split()[0])') $CXX $flags"
if [ ! -f "$BUILD/build.ninja" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
  rm -f "$stamp"
  echo "Configuring the sanitized build of the C++ modules (ASan, UBSan)…"
  cmake -S . -B "$BUILD" -G Ninja -DPython_EXECUTABLE="$py" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" -DAPP_CHECK_WRITES=ON \
    -DAPP_MODULES_DIR="$MODULES" >> "$log" 2>&1 || fail
  echo "$want" > "$stamp"
fi
build_with_progress "Building the sanitized C++ modules…" cmake --build "$BUILD" -j "$(nproc)" || fail
# Each package folder of the sanitized modules gets the checkout's Python
# files of that folder (its __init__.py).
while IFS= read -r -d '' module; do
  dir=$(dirname "${module#"$MODULES"/}")
  [ "$dir" = . ] && continue
  for f in "$dir"/*.py; do
    [ -e "$f" ] || continue
    ln -sfn "$PWD/$f" "$MODULES/$f"
  done
done < <(find "$MODULES" -name '*.so' -print0)

# The Python tests of the text roads; what reads audio, transcribes or drives
# the browser stays out (no text road of its own, and slow under ASan).
ROAD_TESTS=(tests/test_regroup_*.py tests/test_reassembly_*.py tests/test_kuten_*.py tests/test_office_*.py
  tests/test_pairsheet_*.py tests/test_subtitle_roads.py tests/test_transassist.py tests/test_polish_*.py
  tests/test_core_text.py tests/test_core_zip.py tests/test_ui_outside_modules.py)
# Arguments that name tests (a file, or file::test) take the list's place.
named=0
for arg in "$@"; do [ -e "${arg%%::*}" ] && named=1; done
[ "$named" = 1 ] || set -- "${ROAD_TESTS[@]}" "$@"
# The browser does not start with the sanitizers' runtimes preloaded.
set -- -m "not browser" "$@"

# The checkout's folder stays on the path, after the sanitized modules (-P:
# the working directory is not put first). pytest holds the output of the
# tests' native code, lost when a sanitizer ends the process: the reports go
# to files of their own (one per process), shown at the end; the sanitizer
# ends the process with SIGABRT, on which Python shows the test under way.
runtime=$("$CXX" -print-file-name=libasan.so):$("$CXX" -print-file-name=libubsan.so)
reports="$PWD/$BUILD/reports"
rm -rf "$reports"
mkdir -p "$reports"
echo "Running the Python tests against the sanitized modules…"
status=0
LD_PRELOAD="$runtime" PYTHONMALLOC=malloc APP_SANITIZED_MODULES="$MODULES" \
  PYTHONPATH="$MODULES:$PWD${PYTHONPATH:+:$PYTHONPATH}" \
  ASAN_OPTIONS="detect_leaks=0:strict_string_checks=1:allocator_may_return_null=1:abort_on_error=1:log_path=$reports/asan" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:abort_on_error=1:log_path=$reports/ubsan" \
  "$py" -P -m pytest -q "$@" || status=$?
for report in "$reports"/*; do
  [ -e "$report" ] || continue
  cat "$report" >&2
  status=1
done
[ "$status" -eq 0 ] || echo "The tests failed against the sanitized modules (see above)." >&2
exit "$status"
