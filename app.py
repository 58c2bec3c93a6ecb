"""Launcher of the application: builds the page and serves it.

Run from anywhere; the working directory becomes the checkout root, which
holds the dictionary files and LICENSES.md that the page reads. Host and
port come from GRADIO_SERVER_NAME (default 127.0.0.1) and GRADIO_SERVER_PORT
(default 7860).
"""

import os
import signal
import sys
import time

ROOT = os.path.dirname(os.path.abspath(__file__))

# The transcription's folders under /content (or APP_CONTENT_ROOT), made when
# missing by the tab's handlers.
CONTENT_FOLDERS = ("drive/My Drive/whisper_uploads", "drive/My Drive/whisper_finished", "temp_wav_files")

# How long Ctrl+C waits for the handlers under way to stop.
STOP_SECONDS = 30.0


def check_content_folders():
    """Exits with a one-line advice when the transcription's folders cannot be made."""
    root = os.environ.get("APP_CONTENT_ROOT") or "/content"
    for folder in CONTENT_FOLDERS:
        path = os.path.join(root, folder)
        try:
            os.makedirs(path, exist_ok=True)
            writable = os.access(path, os.W_OK | os.X_OK)
        except OSError as e:
            writable, path = False, e.filename or path
        if not writable:
            sys.exit(
                f"「{path}」を作れないか、書き込めません。書き込めるフォルダを APP_CONTENT_ROOT に指定してください"
                "（例: APP_CONTENT_ROOT=$HOME/transcription scripts/run_app.sh）。"
                f"(Cannot create or write {path}: set APP_CONTENT_ROOT to a folder you may write, "
                "e.g. APP_CONTENT_ROOT=$HOME/transcription scripts/run_app.sh)"
            )


# A note that names many lines of a paste scrolls inside its box, so every
# line it names can be read (the box would otherwise run past the window).
NOTE_CSS = ".toast-body { max-height: 80vh !important; overflow-y: auto !important; user-select: text !important; }"


def main():
    os.chdir(ROOT)
    if ROOT not in sys.path:
        sys.path.insert(0, ROOT)
    os.environ.setdefault("GRADIO_ANALYTICS_ENABLED", "False")  # no calls home from an offline machine
    check_content_folders()

    # Ctrl+C is noted, not raised: raised while the libraries load, it would
    # come out of their code as another error (pydantic wraps it into a
    # SchemaError) or leave half-made state behind. The start goes on to its
    # next stage boundary, the page runs until it is noted, then everything
    # closes in order.
    interrupted = []
    signal.signal(signal.SIGINT, lambda signum, frame: interrupted.append(signum))
    page = None
    import ui_builder
    from tab1 import scribe_ops

    if not interrupted:
        page = ui_builder.ui_builder()
    if not interrupted:
        # The process that transcription workers are forked from loads its
        # libraries while the page starts, so the first transcription does not
        # wait; Ctrl+C in the terminal does not reach it meanwhile.
        scribe_ops._start_worker_server(wait=False)
        host = os.environ.get("GRADIO_SERVER_NAME") or "127.0.0.1"
        port = int(os.environ.get("GRADIO_SERVER_PORT") or 7860)
        # show_error: a handler's exception message (never its traceback) reaches
        # the browser, so the user sees why an action failed. run_history: Gradio 6
        # would keep every call's texts and files in the browser and offer a page to
        # replay them or send them to a Hugging Face bucket; the page keeps nothing.
        page.queue().launch(
            server_name=host,
            server_port=port,
            share=False,
            show_error=True,
            run_history=False,
            prevent_thread_lock=True,
            css=NOTE_CSS,
        )
        while page.is_running and not interrupted:
            time.sleep(0.1)
    print("Keyboard interruption in main thread... closing server.", flush=True)
    # A transcription under way ends with its worker (which leaves nothing
    # behind), and its handler returns before the page and the interpreter stop.
    scribe_ops._stop_workers()
    if page is not None:
        page.close(verbose=False)
    # The page's other handlers may still be at work on their threads, in
    # native code that calls the Python libraries (a large regrouping, an
    # office conversion): they are asked to stop and waited for, since the
    # interpreter must not finish beneath them. Their results are written
    # whole or not at all. Work that does not end in time is left unfinished
    # by ending the process here, with nothing more of the interpreter's.
    if not scribe_ops._end_calls(STOP_SECONDS):
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(0)


if __name__ == "__main__":
    main()
