"""Japanese files from translations pasted right after a transcription (package ``tab2``).

``create_translate_files`` is the generate button of the first
translation-help tab. For every ticked kind whose pasted translation is not
empty it writes one file into a new run folder, named by the base name:

- "srt": ``<base>_ja.srt``, the pasted SRT translation with its cue layout
  repaired as the regrouping tab's translate button repairs it (machine
  translation tends to merge or break the lines of cue numbers and timing
  lines; a table's header row and cues whose times cannot be read are left
  out, and the page is told; a paste without a cue is refused), and, when the
  transcription's English SRT file is known, the bilingual workbook of the two
  files, whose table is shown;
- "txt(nr)": ``<base>_NR_ja.txt``; "txt(r)": ``<base>_R_ja.txt``, the pasted
  texts, without code fences, the lines outside a fenced answer and a chat
  preamble (which the page is told about, as it is told about an R text whose
  line count differs from the transcription's English R text).

Where the transcription's English SRT file is known, its cues are the
account of the SRT translation: a cue whose times were lost takes its English
cue's, and English cues without a Japanese cue are named.

The base name is typed by the user: only its last path component is used,
so files never land outside the run folder; when it is empty, the stem of
the English SRT file is used, else "translation", and the page is told
which name was used and why. The English SRT path comes
from a hidden field of the page and is read only when it names an ".srt"
file inside the system temporary directory, where transcriptions put their
results.
"""

import importlib
import os
import tempfile

from standin_files import (
    pasted_subtitles as _pasted_subtitles,
    pasted_text as _pasted_text,
    run_folder as _run_folder,
    table_block as _table_block,
    warn as _warn,
    write_text as _write_text,
)

__all__ = ["create_translate_files"]

_ZERO_WIDTH = dict.fromkeys(map(ord, "\u200b\u200c\u200d\ufeff"))
_KINDS = (("srt", "_ja.srt"), ("txt(nr)", "_NR_ja.txt"), ("txt(r)", "_R_ja.txt"))


def _module(name):
    return importlib.import_module(name)


def _english_srt(srt_path):
    """The transcription's SRT path when it is one the page may read, else None."""
    if not isinstance(srt_path, str) or not srt_path.lower().endswith(".srt"):
        return None
    real = os.path.realpath(srt_path)
    root = os.path.realpath(tempfile.gettempdir())
    if os.path.commonpath([real, root]) != root or not os.path.isfile(real):
        return None
    return real


def _english_lines(english_srt, kind):
    """The line count of the transcription's English R text (beside its SRT file), when known."""
    if kind != "txt(r)" or not english_srt:
        return None
    path = os.path.splitext(english_srt)[0] + "_R.txt"
    if not os.path.isfile(path):
        return None
    with open(path, encoding="utf-8", errors="replace") as f:
        return sum(1 for line in f if line.strip())


def _base_name(filename, english_srt):
    """The base name and, when it is not the one typed, why (for the page), else None."""
    base = os.path.basename(str(filename or "").strip().replace("\\", "/"))
    if base not in ("", ".", "..") and "\0" not in base:
        return base, None
    if english_srt:
        base = os.path.splitext(os.path.basename(english_srt))[0]
        return base, (
            f"ファイルのベースネームが空なので、文字起こしのファイル名「{base}」で書き出しました。"
            f"(The base name is empty: the files are named after the transcription, {base}.)"
        )
    return "translation", (
        "ファイルのベースネームが空で、このページには文字起こしの結果もない（ページを読み込み直した後など）ため、"
        "「translation」の名前で書き出しました。別の名前にするには「ファイルのベースネーム」に入力してください。"
        "(The base name is empty and the page holds no transcription (it was reloaded, say): the files are named "
        "translation. Type a base name to name them otherwise.)"
    )


def create_translate_files(filename, translate_srt, translate_nr_txt, translate_r_txt, extensions, srt_path):
    """Write the Japanese files of the ticked kinds; returns (paths or None, table HTML or None)."""
    kinds = list(extensions or [])
    pasted = {"srt": translate_srt, "txt(nr)": translate_nr_txt, "txt(r)": translate_r_txt}
    english_srt = _english_srt(srt_path)
    base, why_this_name = _base_name(filename, english_srt)
    folder = None
    written, table_html = [], None
    for kind, suffix in _KINDS:
        if kind not in kinds:
            continue
        text = (pasted[kind] or "").translate(_ZERO_WIDTH)
        if not text.strip():
            _warn(
                f"{kind}の翻訳が貼り付けられていません。翻訳を{kind}のテキストエリアに貼り付けてください。"
                f"(No {kind} translation pasted: paste it into the {kind} text area.)"
            )
            continue
        if kind == "srt":
            text = _pasted_subtitles(text, vtt=False, english=english_srt)
        else:
            text = _pasted_text(text, "NR" if kind == "txt(nr)" else "R", _english_lines(english_srt, kind))
        folder = folder or _run_folder()
        path = _write_text(os.path.join(folder, base + suffix), text)
        written.append(path)
        if kind == "srt" and english_srt:
            excel_path, table = _module("tab3.pairsheet_ops").create_excel_from_srt(
                english_path=english_srt, japanese_path=path
            )
            if excel_path is not None:
                written.append(excel_path)
                table_html = _table_block(_module("tab1.scribe_ops").dataframe_to_html_table(table))
    if written and why_this_name:
        _warn(why_this_name)
    return (written or None, table_html)
