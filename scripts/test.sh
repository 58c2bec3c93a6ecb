#!/usr/bin/env bash
# Sets up everything the tests need when it is missing, builds what changed,
# checks the formatting and lint of the tree, runs the core library's C++ unit
# tests (also against libc++ under the sanitizers), the text roads' Python
# tests against the modules built under the sanitizers, each fuzz target
# briefly, and then the Python test suite (extra arguments go to pytest), leaving
# nothing in the temporary directory. Run by root without arguments, it then
# runs the tests of the transcription's folders once more as a normal user.
# Fails when any of them fails; pytest runs last, so its line closes the run.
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
# The user that the tests run as besides root, made when missing.
TEST_USER=app-tests
USER_TESTS=(tests/test_scribe_module.py tests/test_scribe_audio.py tests/test_transcribe_worker.py
  tests/test_scribe_handler.py tests/test_ui_handlers.py tests/test_run_folders.py tests/test_file_names.py)
# The folders on the way that are closed to that user are opened to it
# (open_the_way) and closed again when the run ends.
trap 'close_the_way; rm -rf "$TMPDIR"' EXIT
tests_as_a_normal_user() {
  id -u "$TEST_USER" > /dev/null 2>&1 || useradd --create-home --shell /bin/bash "$TEST_USER"
  open_the_way "$TEST_USER"
  if ! runuser -u "$TEST_USER" -- .venv/bin/python -c "" 2> /dev/null; then
    echo "Not run as the normal user $TEST_USER: it cannot run $PWD/.venv/bin/python" \
      "(a folder on the way to the checkout or its interpreter is closed to other users)."
    return 0
  fi
  local tmp="$TMPDIR/$TEST_USER"
  mkdir "$tmp"
  chown "$TEST_USER:" "$tmp"
  chmod 711 "$TMPDIR"
  echo "Running the tests of the transcription's folders as the normal user $TEST_USER…"
  runuser -u "$TEST_USER" -- env -u APP_CONTENT_ROOT HOME="$(getent passwd "$TEST_USER" | cut -d: -f6)" \
    TMPDIR="$tmp" PYTHONDONTWRITEBYTECODE=1 .venv/bin/python -m pytest -q -p no:cacheprovider "${USER_TESTS[@]}"
}
echo "Checking the format and lint…"
lint=0
scripts/lint.sh || lint=$?
echo "Running the C++ core's unit tests…"
core=0
build-core/core_tests --no-intro || core=$?
# The same tests against libc++ under the address and undefined-behaviour sanitizers.
echo "Running the C++ core's unit tests against libc++ under the sanitizers…"
scripts/core_sanitized.sh || core=$?
# Every extension module under the same sanitizers, the text roads' Python
# tests run against them.
modules=0
scripts/modules_sanitized.sh || modules=$?
# FUZZ_SECONDS per target (0 skips them); a longer run is scripts/fuzz.sh SECONDS.
fuzz=0
if [ "${FUZZ_SECONDS:-3}" != 0 ]; then
  scripts/fuzz.sh "${FUZZ_SECONDS:-3}" || fuzz=$?
fi
status=0
.venv/bin/python -m pytest -q "$@" || status=$?
# Run by root, the tests of the transcription's folders and settings run once
# more as a normal user, the README's user, who may not write /content nor
# anything outside the run's own folder (a full run only).
as_user=0
if [ "$(id -u)" -eq 0 ] && [ $# -eq 0 ]; then
  tests_as_a_normal_user || as_user=$?
fi
if [ "$lint" -ne 0 ]; then
  echo "The format or lint check failed (see above); scripts/format.sh fixes what it can." >&2
  [ "$status" -ne 0 ] || status=$lint
fi
[ "$status" -ne 0 ] || status=$as_user
[ "$status" -ne 0 ] || status=$core
[ "$status" -ne 0 ] || status=$modules
[ "$status" -ne 0 ] || status=$fuzz
exit "$status"
