#!/usr/bin/env bash
# Sets up what serving the page needs when it is missing, builds what changed,
# and serves the page (GRADIO_SERVER_NAME / GRADIO_SERVER_PORT choose host and
# port; default http://127.0.0.1:7860/).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh app
exec .venv/bin/python app.py "$@"
