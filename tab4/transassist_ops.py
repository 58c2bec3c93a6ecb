"""Translation-assist helpers of the application (package ``tab4``).

The subtitle readers of the workbook and office conversions pass what they
read through these functions first. They bring every SRT or WebVTT timing
line to the one form the readers know:

    HH:MM:SS,mmm --> HH:MM:SS,mmm      (SRT)
    HH:MM:SS.mmm --> HH:MM:SS.mmm      (WebVTT)

that is: hours present and at least two digits wide, minutes and seconds of
two digits, three digits of milliseconds after "," (SRT) or "." (WebVTT),
exactly one blank on each side of the arrow, and nothing after the end time
(WebVTT cue settings such as ``align:start`` carry no text and are dropped).

Accepted as timing lines: times with or without hours (``01:02.500``),
fields of one digit (``0:0:1.5``), either separator before the
milliseconds, times without milliseconds when the hours are given
(``0:00:05``), any blanks or tabs around the arrow, blanks around the line.
A fraction of fewer than three digits is a decimal fraction (``.5`` is 500
milliseconds). Every other line, and every line that only resembles a timing
line, is left exactly as it was, its line end included. A byte-order mark at
the start of the text is dropped: it is not text.

The second translation-help tab of the page uses two more functions:
``display_file_content`` shows an uploaded English ".txt", ".srt" or ".vtt"
file and prepares the file a machine-translation service takes (a workbook
of the cues, or a Word document of the text) with its table, and
``translate`` saves the pasted translation as a file of the upload's format
whose name carries "_ja" (a pasted subtitle text or table is written as the
regrouping tab's translate button writes it: a header row is no cue, every
guess and what of the paste the file does not hold is told on the page, and
the uploaded English file's cues are the account of the translation).
"""

import html
import importlib
import os
import re

from standin_files import (
    pasted_subtitles as _pasted_subtitles,
    read_text as _read_text,
    replace_into as _save,
    run_folder as _run_folder,
    table_block as _table_block,
    warn as _warn,
    write_text as _write_text,
)

__all__ = ["display_file_content", "translate", "unify_timestamps", "unify_timestamps_forlist", "unify_timestamps_vtt"]

_TIME = r"(?:(\d+):)?(\d{1,2}):(\d{1,2})(?:[.,](\d{1,3}))?"
_TIMING_LINE = re.compile(r"[ \t]*" + _TIME + r"[ \t]*-->[ \t]*" + _TIME + r"(?:[ \t].*)?")
_LINE_END = re.compile(r"(\r\n|\r|\n)\Z")
_LINES = re.compile(r"[^\r\n]*(?:\r\n|\r|\n)|[^\r\n]+")
_SEPARATOR = {"srt": ",", "vtt": "."}
_COMMON_TIME = r"(?:[0-9]{2}|[1-9][0-9]{2,}):[0-5][0-9]:[0-5][0-9]%s[0-9]{3}"
_COMMON_FORM = {
    sep: re.compile(_COMMON_TIME % re.escape(sep) + " --> " + _COMMON_TIME % re.escape(sep))
    for sep in _SEPARATOR.values()
}


def _clock(hours, minutes, seconds, fraction, separator):
    if hours is None and fraction is None:
        return None  # "01:02" alone could be hours and minutes or minutes and seconds
    h = int(hours) if hours is not None else 0
    m, s = int(minutes), int(seconds)
    if m > 59 or s > 59:
        return None
    ms = int((fraction or "0").ljust(3, "0"))
    return f"{h:02d}:{m:02d}:{s:02d}{separator}{ms:03d}"


def _unify_line(line, separator):
    """One line without its line end: the timing line in the common form, or the line unchanged."""
    if _COMMON_FORM[separator].fullmatch(line):
        return line  # already in the common form (the usual case)
    match = _TIMING_LINE.fullmatch(line)
    if match is None:
        return line
    start = _clock(*match.group(1, 2, 3, 4), separator)
    end = _clock(*match.group(5, 6, 7, 8), separator)
    if start is None or end is None:
        return line
    return f"{start} --> {end}"


def _separator(kind):
    try:
        return _SEPARATOR[kind]
    except (KeyError, TypeError):
        raise ValueError(f"kind must be 'srt' or 'vtt', not {kind!r}") from None


def unify_timestamps_forlist(lines, kind):
    """Return a new list of the lines with their timing lines in the common form.

    ``lines`` are the lines of a subtitle file as read (each with its line end,
    which is kept); ``kind`` is "srt" or "vtt" and chooses the separator before
    the milliseconds. Items that are not text are passed on as they are.
    """
    separator = _separator(kind)
    out = list(lines)
    if out and isinstance(out[0], str) and out[0].startswith("\ufeff"):
        out[0] = out[0][1:]
    for index, line in enumerate(out):
        if isinstance(line, str) and "-->" in line:
            ending = _LINE_END.search(line)
            cut = ending.start() if ending else len(line)
            out[index] = _unify_line(line[:cut], separator) + line[cut:]
    return out


def _unify_text(content, kind):
    return "".join(unify_timestamps_forlist(_LINES.findall(content), kind))


def unify_timestamps(content):
    """The whole text of an SRT file with its timing lines in the common SRT form."""
    return _unify_text(content, "srt")


def unify_timestamps_vtt(content):
    """The whole text of a WebVTT file with its timing lines in the common WebVTT form."""
    return _unify_text(content, "vtt")


# ---------------------------------------------------------------- the second translation-help tab

_ZERO_WIDTH = dict.fromkeys(map(ord, "\u200b\u200c\u200d\ufeff"))
_PRE = (
    '<pre style="white-space: pre-wrap; overflow-y: auto; height: 400px; word-wrap: break-word; '
    'padding: 10px; font-family: inherit; font-size: inherit;">'
)


def _module(name):
    # Imported when used: the subtitle modules import this one while they load.
    return importlib.import_module(name)


def _kind(path):
    ext = os.path.splitext(path)[1].lower()
    if ext not in (".txt", ".srt", ".vtt"):
        raise ValueError("Unsupported file format")
    return ext


def _text_document(path, lines):
    """A Word document with one paragraph per line: (path, table of the lines)."""
    from docx import Document

    doc = Document()
    for line in lines:
        doc.add_paragraph(line)
    _save(path, doc.save)
    return path, _module("pandas").DataFrame({"English": lines})


def display_file_content(file):
    """Show an uploaded English file and prepare it for machine translation.

    Returns (HTML of the content, [workbook or Word file], table HTML); for no
    file, three empty values.
    """
    if file is None:
        return "", [], ""
    ext = _kind(file)
    content = _read_text(file).translate(_ZERO_WIDTH)
    preview = _PRE + html.escape(content, quote=False) + "</pre>"
    if ext == ".txt":
        stem = os.path.splitext(os.path.basename(file))[0]
        marker = "_txtr" if stem.endswith("_R") else "_txtnr"
        stem = stem.removesuffix("_R") if stem.endswith("_R") else stem.removesuffix("_NR")
        lines = [line.strip() for line in content.splitlines() if line.strip()]
        made, table = _text_document(os.path.join(_run_folder(), stem + marker + ".docx"), lines)
    else:
        made, table = _module("tab3.pairsheet_ops").create_excel_from_srt(english_path=file)
        if made is None:
            return preview, [], ""
    rendered = _module("tab1.scribe_ops").dataframe_to_html_table(table)
    return preview, [made], _table_block(rendered)


def translate(file, text):
    """Save the pasted translation as ``<stem>_ja`` in the upload's format; returns [path] or None."""
    if file is None:
        _warn(
            "ファイルがアップロードされていません。翻訳する英語のtxt/srt/vttファイルを先にアップロードしてください。"
            "(No file uploaded: upload the English .txt, .srt or .vtt file first.)"
        )
        return None
    ext = _kind(file)
    text = (text or "").translate(_ZERO_WIDTH)
    if not text.strip():
        _warn(
            "翻訳が貼り付けられていません。翻訳した字幕をテキストエリアに貼り付けてください。"
            "(No translation pasted: paste the translated subtitles into the text area.)"
        )
        return None
    if ext == ".txt":
        text = text.rstrip("\n") + "\n"
    else:
        # The uploaded English file is the account of its translation.
        text = _pasted_subtitles(text, vtt=ext == ".vtt", english=file if os.path.isfile(file) else None)
    stem = os.path.splitext(os.path.basename(file))[0]
    path = os.path.join(_run_folder(), stem + "_ja" + ext)
    return [_write_text(path, text)]
