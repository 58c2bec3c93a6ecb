"""File helpers of the Python stand-in modules (``tab2``, ``tab4``, ``Jsons``).

Results are written through a temporary name beside the target and renamed
into place, so a failure never leaves a half-written file under the result's
name; every call gets its own run folder in the system temporary directory.
``pasted_subtitles`` repairs a pasted SRT or WebVTT translation for both
translation-help tabs as the regrouping tab's translate button does: it warns
about every guess and every text line of the paste that no cue holds, takes
the English file's cues as the account where it is known, and refuses a paste
that holds no cue; ``pasted_text`` does the like for plain NR and R texts.
"""

import errno
import html
import importlib
import os
import secrets
import string
import tempfile
import time

__all__ = [
    "NotUTF8Text",
    "run_folder",
    "replace_into",
    "read_text",
    "write_text",
    "table_block",
    "warn",
    "pasted_subtitles",
    "pasted_text",
]

# The message of the regrouping tab's translate button for the same paste.
NO_CUE = (
    "貼り付けたテキストに字幕のキューが見つかりません。翻訳した字幕を、番号とタイムスタンプの行も含めて貼り付けてください。"
    "(No subtitle cue was found in the pasted text: paste the translated subtitles with their numbers and timing lines.)"
)


def run_folder():
    """A new "tempdir_<timestamp>_..." folder in the system temporary directory."""
    prefix = time.strftime("tempdir_%Y%m%d%H%M%S_")
    return tempfile.mkdtemp(prefix=prefix, dir=tempfile.gettempdir())


def replace_into(path, write):
    """Calls write(temporary path) beside `path`, then renames the result into place.
    A disk without room for it raises the application's message, which names the
    file by its name only (never the server's folders), Japanese first."""
    writing = importlib.import_module("tab1.scribe_ops")._writing
    return writing(path, lambda: _replace_into(path, write))


_NAME_CHARACTERS = string.ascii_letters + string.digits


def _temporary_beside(path):
    """A new empty file beside `path`, ".part-" and six letters or digits, created as a
    plain open() creates one (mode 0666 less the umask, which the kernel applies)."""
    folder = os.path.dirname(path) or "."
    for _ in range(100):
        name = os.path.join(folder, ".part-" + "".join(secrets.choice(_NAME_CHARACTERS) for _ in range(6)))
        try:
            os.close(os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666))
            return name
        except FileExistsError:
            continue
    raise FileExistsError(errno.EEXIST, "No usable temporary file name found", folder)


def _replace_into(path, write):
    # A short temporary name, so result names up to the file-name limit still work.
    tmp = _temporary_beside(path)
    try:
        write(tmp)
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.remove(tmp)
        raise
    return path


class NotUTF8Text(UnicodeDecodeError):
    """A file that is not UTF-8 text: the reason is the whole message, Japanese first."""

    def __str__(self):
        return self.reason


def read_text(path):
    """The UTF-8 text of the file at `path`; a file that is not UTF-8 text raises a
    UnicodeDecodeError (NotUTF8Text) whose message names it and says what to do."""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if "\0" in text:  # UTF-16 without a byte-order mark reads as UTF-8 with NULs
            raw = text.encode("utf-8")
            at = raw.index(b"\0")
            raise UnicodeDecodeError("utf-8", raw, at, at + 1, "NUL byte: no UTF-8 text holds one (UTF-16 text does)")
        return text
    except UnicodeDecodeError as e:
        name = os.path.basename(os.fsencode(path)).decode("utf-8", "backslashreplace")
        reason = (
            f"「{name}」はUTF-8のテキストではないため読めません。UTF-8で保存し直してください。"
            f"({name} is not UTF-8 text: {e}. Save it as UTF-8.)"
        )
        raise NotUTF8Text(e.encoding, e.object, e.start, e.end, reason) from None


def write_text(path, text):
    """Writes `text` as UTF-8 to `path` through a temporary name; returns `path`."""

    def write(tmp):
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(text)

    return replace_into(path, write)


def table_block(rendered):
    """The page's scrolling container around a rendered HTML table."""
    return f'\n        <div class="my-table-container">\n            {rendered}\n        </div>\n    '


def warn(message):
    """Prints a problem the call goes on after; during a page event also shows it there as a warning that
    stays until the user closes it, its text escaped so that quoted texts show as written."""
    print(message)
    try:
        from gradio.context import LocalContext
    except ImportError:
        return
    # A call from a script has no page event; gradio.Warning would only raise a Python warning.
    if LocalContext.blocks.get(None) is not None and LocalContext.event_id.get(None) is not None:
        import gradio

        gradio.Warning(html.escape(message, quote=False), duration=None)


def pasted_subtitles(text, vtt, english=None):
    """The pasted translation rebuilt as SRT (or WebVTT) cues as the regrouping
    tab's translate button writes it, with a line feed at the end.

    ``english``, when given, is the path of the English subtitle file the
    translation was made from: its cues are then the account (a lost time
    takes its English cue's, an English cue without its Japanese cue is
    named). Every guess and every text line of the paste that no cue holds is
    named in a warning; raises ValueError when no cue is left, rather than
    saving an empty subtitle file.
    """
    regroup = importlib.import_module("tab7.regroup_ops")
    return regroup.pasted_translation(text, vtt, english)


def pasted_text(text, kind, english_lines=None):
    """A pasted NR or R translation as it is saved, with a line feed at the end:
    code fences, the lines outside a fenced answer and a chat preamble are left
    out and named in a warning, and so is a line count other than the English
    text's (``english_lines``, when known)."""
    regroup = importlib.import_module("tab7.regroup_ops")
    return regroup._pasted_plain_text(text, kind, english_lines)
