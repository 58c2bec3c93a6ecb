"""Translation-assist helpers of the application (package ``tab4``).

The subtitle readers of the workbook and office conversions pass what they
read through these functions first. They bring every SRT or WebVTT timing
line to the one form the readers know:

    HH:MM:SS,mmm --> HH:MM:SS,mmm      (SRT)
    HH:MM:SS.mmm --> HH:MM:SS.mmm      (WebVTT)

that is: hours present and at least two digits wide, minutes and seconds of
two digits, three digits of milliseconds after "," (SRT) or "." (WebVTT),
exactly one blank on each side of the arrow "-->", and nothing after the end
time but the text of the cue that stood there (after one blank); WebVTT cue
settings such as ``align:start`` carry no text and are dropped.

A timing line is what the application's subtitle reader reads as one in an
uploaded file (``regroup_ops._read_timing`` with the tolerance "upload"):
times with or without hours (``01:02.500``), fields of one digit
(``0:0:1.5``), either separator before the milliseconds, times without
milliseconds when the hours are given (``0:00:05``), digits of any script,
any blanks around the arrow and the line, and the arrows word processors make
of "-->" ("–>", "—>", "—"). A fraction of fewer than three digits is a
decimal fraction (``.5`` is 500 milliseconds). Every other line, a timing
line whose times cannot be read among them, is left exactly as it was, its
line end included. A byte-order mark at the start of the text is dropped: it
is not text.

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

_LINE_END = re.compile(r"(\r\n|\r|\n)\Z")
_LINES = re.compile(r"[^\r\n]*(?:\r\n|\r|\n)|[^\r\n]+")
_KINDS = ("srt", "vtt")
# A timing line exactly as the rewrite writes it (the writer's times, hours of
# two digits or more): such a line is left as it is without reading it again.
_WRITTEN = r"(?:[0-9]{2}|[1-9][0-9]{2,}):[0-5][0-9]:[0-5][0-9]%s[0-9]{3}"
_ALREADY_COMMON = {
    kind: re.compile(_WRITTEN % sep + " --> " + _WRITTEN % sep) for kind, sep in (("srt", ","), ("vtt", "\\."))
}


def _module(name):
    # Imported when used: the subtitle modules import this one while they load.
    return importlib.import_module(name)


def _kind_of(kind):
    if not isinstance(kind, str) or kind not in _KINDS:
        raise ValueError(f"kind must be 'srt' or 'vtt', not {kind!r}")
    return kind


def unify_timestamps_forlist(lines, kind):
    """Return a new list of the lines with their timing lines in the common form.

    ``lines`` are the lines of a subtitle file as read (each with its line end,
    which is kept); ``kind`` is "srt" or "vtt" and chooses the separator before
    the milliseconds. Items that are not text are passed on as they are.
    """
    kind = _kind_of(kind)
    out = list(lines)
    if out and isinstance(out[0], str) and out[0].startswith("\ufeff"):
        out[0] = out[0][1:]
    regroup = _module("tab7.regroup_ops")
    read_timing, clock = regroup._read_timing, regroup._clock_text
    common_form = _ALREADY_COMMON[kind].fullmatch
    for index, line in enumerate(out):
        # Every timing line holds a colon (or a full-width one) on each side.
        if not isinstance(line, str) or (":" not in line and "\uff1a" not in line):
            continue
        ending = _LINE_END.search(line)
        cut = ending.start() if ending else len(line)
        if common_form(line, 0, cut):
            continue
        timing = read_timing(line[:cut], kind, "upload")
        if timing is None or timing["start_ms"] is None:
            continue
        common = clock(timing["start_ms"], kind, "padded") + " --> " + clock(timing["end_ms"], kind, "padded")
        if timing["text"]:
            common += " " + timing["text"]
        out[index] = common + line[cut:]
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


def _refuse_unreadable_timings(file, content, kind):
    """Raises ValueError naming the timing lines of an upload whose times the reader cannot read.

    Their cues would be missing from the workbook and so from the translation:
    the file is to be mended first.
    """
    reading = _module("tab7.regroup_ops")._read_subtitles(content, kind, "upload")
    lines = [cue["timing_line"] for cue in reading["cues"] if cue["start_ms"] is None]
    if not lines:
        return
    shown = [(n + 1, reading["lines"][n].strip()) for n in lines[:5]]
    more_ja = f" ほか{len(lines) - 5}件" if len(lines) > 5 else ""
    more_en = f" … and {len(lines) - 5} more" if len(lines) > 5 else ""
    form = "00:00:01,000 --> 00:00:02,500" if kind == "srt" else "00:00:01.000 --> 00:00:02.500"
    name = os.path.basename(file)
    raise ValueError(
        f"「{name}」にタイムスタンプを読めない行があります: "
        + "、".join(f"{n}行目「{line}」" for n, line in shown)
        + more_ja
        + f"。{form} の形に直してから、もう一度アップロードしてください。"
        + f"({name} has timing lines whose times cannot be read: "
        + ", ".join(f'line {n}: "{line}"' for n, line in shown)
        + more_en
        + f". Write them as {form} and upload the file again.)"
    )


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
        _refuse_unreadable_timings(file, content, ext[1:])
        # A file without cues makes no workbook; the workbook builder says so on the page.
        made, table = _module("tab3.pairsheet_ops").create_excel_from_srt(english_path=file)
        if made is None:
            return preview, [], ""
    rendered = _module("tab1.scribe_ops").dataframe_to_html_table(table)
    return preview, [made], _table_block(rendered)


def _encodes(text):
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        return False
    return True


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
        # A lone surrogate (no character, and no UTF-8) is refused in the paste
        # reader's words, which name it and where it stands.
        if not text.isascii() and not _encodes(text):
            _pasted_subtitles(text, vtt=False)
        text = text.rstrip("\n") + "\n"
    else:
        # The uploaded English file is the account of its translation.
        text = _pasted_subtitles(text, vtt=ext == ".vtt", english=file if os.path.isfile(file) else None)
    stem = os.path.splitext(os.path.basename(file))[0]
    path = os.path.join(_run_folder(), stem + "_ja" + ext)
    return [_write_text(path, text)]
