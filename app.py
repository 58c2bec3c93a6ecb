"""Launcher of the application: builds the page and serves it.

Run from anywhere; the working directory becomes the checkout root, which
holds the dictionary files and LICENSES.md that the page reads. Host and
port come from GRADIO_SERVER_NAME (default 127.0.0.1) and GRADIO_SERVER_PORT
(default 7860).
"""

import os
import sys

ROOT = os.path.dirname(os.path.abspath(__file__))


def main():
    os.chdir(ROOT)
    if ROOT not in sys.path:
        sys.path.insert(0, ROOT)
    os.environ.setdefault("GRADIO_ANALYTICS_ENABLED", "False")  # no calls home from an offline machine

    import ui_builder

    page = ui_builder.ui_builder()
    host = os.environ.get("GRADIO_SERVER_NAME") or "127.0.0.1"
    port = int(os.environ.get("GRADIO_SERVER_PORT") or 7860)
    # show_error: a handler's exception message (never its traceback) reaches
    # the browser, so the user sees why an action failed. run_history: Gradio 6
    # would keep every call's texts and files in the browser and offer a page to
    # replay them or send them to a Hugging Face bucket; the page keeps nothing.
    page.queue().launch(server_name=host, server_port=port, share=False, show_error=True, run_history=False)


if __name__ == "__main__":
    main()
