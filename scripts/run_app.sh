#!/usr/bin/env bash
# Sets up what serving the page needs when it is missing, builds what changed,
# and serves the page (GRADIO_SERVER_NAME / GRADIO_SERVER_PORT choose host and
# port; default http://127.0.0.1:7860/).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/progress.sh
default_path
# Before the set-up's minutes: the transcription's folders must be possible
# (app.py checks them again, for starts without this script).
content="${APP_CONTENT_ROOT:-/content}"
if ! mkdir -p "$content" 2>/dev/null || [ ! -w "$content" ]; then
  example="APP_CONTENT_ROOT=\$HOME/transcription scripts/run_app.sh"
  echo "「$content」の下に文字起こしのフォルダを作れません。書き込めるフォルダを APP_CONTENT_ROOT に指定してください（例: $example）。" \
    "(Cannot create the transcription's folders under $content: set APP_CONTENT_ROOT to a folder you may write," \
    "e.g. $example)" >&2
  exit 1
fi
scripts/setup.sh app
exec .venv/bin/python app.py "$@"
