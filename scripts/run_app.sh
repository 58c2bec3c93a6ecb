#!/usr/bin/env bash
# Sets everything up when missing, builds, and serves the application
# (GRADIO_SERVER_NAME / GRADIO_SERVER_PORT choose host and port).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
exec .venv/bin/python app.py "$@"
