#!/usr/bin/env bash
# Sets up everything the tests need when it is missing, builds what changed,
# checks the formatting and lint of the tree, runs the core library's C++ unit
# tests (also against libc++ under the sanitizers), each fuzz target briefly,
# and then the Python test suite (extra arguments go to pytest), leaving
# nothing in the temporary directory. Fails
# when any of them fails; pytest runs last, so its line closes the run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/progress.sh
default_path
scripts/setup.sh test
# Everything the tests make in the temporary directory (run folders, the
# launched page's and the browser's files, multiprocessing's folders) goes
# into a folder of this run's own, removed at the end.
TMPDIR="$(mktemp -d "${TMPDIR:-/tmp}/app-tests.XXXXXX")"
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
echo "Checking the format and lint…"
lint=0
scripts/lint.sh || lint=$?
echo "Running the C++ core's unit tests…"
core=0
build-core/core_tests --no-intro || core=$?
# The same tests against libc++ under the address and undefined-behaviour sanitizers.
echo "Running the C++ core's unit tests against libc++ under the sanitizers…"
scripts/core_sanitized.sh || core=$?
# FUZZ_SECONDS per target (0 skips them); a longer run is scripts/fuzz.sh SECONDS.
fuzz=0
if [ "${FUZZ_SECONDS:-3}" != 0 ]; then
  scripts/fuzz.sh "${FUZZ_SECONDS:-3}" || fuzz=$?
fi
status=0
.venv/bin/python -m pytest -q "$@" || status=$?
if [ "$lint" -ne 0 ]; then
  echo "The format or lint check failed (see above); scripts/format.sh fixes what it can." >&2
  [ "$status" -ne 0 ] || status=$lint
fi
[ "$status" -ne 0 ] || status=$core
[ "$status" -ne 0 ] || status=$fuzz
exit "$status"
