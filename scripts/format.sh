#!/usr/bin/env bash
# Applies the lint fixes and the formatters that scripts/lint.sh checks.
set -euo pipefail
cd "$(dirname "$0")/.."
.venv/bin/ruff check --quiet --fix . || true  # what it cannot fix, scripts/lint.sh reports
.venv/bin/ruff format --quiet .
find src tests/native tests/core fuzz \( -name '*.cpp' -o -name '*.hpp' \) -print0 | xargs -0 -r clang-format -i
