#!/usr/bin/env bash
# Checks the tree's lint and formatting: ruff for Python (ruff.toml),
# clang-format for C++ (.clang-format). Prints only what is wrong.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
.venv/bin/ruff check --quiet . || status=1
.venv/bin/ruff format --quiet --check . || status=1
find src tests/native tests/core fuzz \( -name '*.cpp' -o -name '*.hpp' \) -print0 \
  | xargs -0 -r clang-format --dry-run -Werror || status=1
exit $status
