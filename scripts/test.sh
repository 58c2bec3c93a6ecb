#!/usr/bin/env bash
# Sets everything up when missing, builds, and runs the whole test suite:
# the core library's unit tests, then the Python test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The core's C++ unit tests first; pytest stays last, so its line closes the run.
build-core/core_tests --no-intro
exec .venv/bin/python -m pytest -q "$@"
