#!/usr/bin/env bash
# Sets up everything the tests need when it is missing, builds what changed,
# and runs the whole test suite (extra arguments go to pytest).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
exec .venv/bin/python -m pytest -q "$@"
