#!/usr/bin/env bash
# Sets everything up when missing, builds, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# Each fuzz target briefly (FUZZ_SECONDS each, 0 skips them); a longer run is
# scripts/fuzz.sh SECONDS.
if [ "${FUZZ_SECONDS:-3}" != 0 ]; then
  scripts/fuzz.sh "${FUZZ_SECONDS:-3}"
fi
exec .venv/bin/python -m pytest -q "$@"
