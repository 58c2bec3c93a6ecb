"""Revival of transcriptions whose recognizer stopped putting periods (package ``Jsons``).

Whisper sometimes stops punctuating part-way through a long recording; the
subtitles then never reach a sentence end and grow into one endless cue.
This module puts the sentence ends back from the timing of the words: a
word that is followed by a pause of at least ``PAUSE`` seconds, or that is
the last one, ends its sentence; it gets a period unless it already ends
with ".", "?" or "!", and the next word starts with a capital letter.
Subtitles are then cut again at every word ending in "." or "?".

The words come from the word list JSON that a transcription writes (a list
of ``{"start": s, "end": s, "word": " text"}``); an SRT file without its
JSON gives words whose times are spread over each cue by their length.

Two handlers of the page use it:

- ``run_spacy(json_files, srt_files)``: the revival tab. Every upload is
  revived into a run folder as ``<stem>.srt``, ``<stem>_NR.txt`` and
  ``<stem>_R.txt``; an SRT whose stem matches an uploaded JSON is taken care
  of by that JSON. Returns the list of written paths.
- ``run_spacy2(files)``: the transcription tab's restore button, on the
  ``[word list JSON, SRT]`` pair of the last transcription. Returns the
  twelve values of the transcription tab's outputs, in the transcription's
  order and kinds.
"""

import html
import importlib
import json
import os

from docx import Document

from standin_files import (
    read_text as _read_text,
    replace_into as _replace_into,
    run_folder as _run_folder,
    table_block as _table_block,
    warn as _warn,
    write_text as _write_text,
)

__all__ = ["PAUSE", "revive_words", "run_spacy", "run_spacy2"]

PAUSE = 0.6  # seconds of silence after a word that end its sentence
_ENDED = (".", "?", "!")
_CUE_END = (".", "?")
_TRAILING_MARKS = ",;:、"
_ZERO_WIDTH = dict.fromkeys(map(ord, "\u200b\u200c\u200d\ufeff"))
_LONG_SEGMENT = "60秒以上のセグメントが見つかりました。ピリオド付加をご検討下さい"
_NO_LONG_SEGMENT = "長時間(>60秒）のセグメントはありません。"
_NOTHING_TO_RESTORE = "復活するファイルがありません。先に文字起こしを実行してください。"
_NOTHING_UPLOADED = (
    "ファイルがアップロードされていません。修復するjsonファイルまたはsrtファイルをアップロードしてください。"
    "(No file uploaded: upload the word list .json files or the .srt files to repair.)"
)
_WORD_LIST_WANTED = "文字起こしで作られた単語リストのjsonファイルをアップロードしてください。"
_PRE = (
    '<pre style="white-space: pre-wrap; overflow-y: auto; height: 400px; word-wrap: break-word; '
    'padding: 10px; font-family: inherit; font-size: inherit;">'
)


def _t1():
    return importlib.import_module("tab1.scribe_ops")


# ---------------------------------------------------------------- words


def _not_a_word_list(name):
    return ValueError(
        f"「{name}」は単語リストのjsonではありません。{_WORD_LIST_WANTED}"
        f"({name}: not a word list: upload the word list JSON that the transcription wrote.)"
    )


def _read_words(json_path):
    name = os.path.basename(os.fsencode(json_path)).decode("utf-8", "backslashreplace")
    try:
        data = json.loads(_read_text(json_path))
    except json.JSONDecodeError as e:
        raise ValueError(
            f"「{name}」はJSONとして読めません（{e.lineno}行目）。{_WORD_LIST_WANTED}"
            f"({name} is not readable JSON ({e}): upload the word list JSON that the transcription wrote.)"
        ) from None
    if not isinstance(data, list):
        raise _not_a_word_list(name)
    words = []
    for item in data:
        try:
            start, end, word = float(item["start"]), float(item["end"]), item["word"]
        except (TypeError, KeyError, ValueError):
            raise _not_a_word_list(name) from None
        if not isinstance(word, str):
            raise _not_a_word_list(name)
        words.append({"start": start, "end": end, "word": word.translate(_ZERO_WIDTH)})
    return words


def _seconds(clock):
    hours, minutes, rest = clock.replace(".", ",").split(":")
    seconds, millis = rest.split(",")
    return int(hours) * 3600 + int(minutes) * 60 + int(seconds) + int(millis) / 1000


def _words_from_srt(srt_path):
    """Words of an SRT file, each cue's time shared among its words by length."""
    content = _read_text(srt_path).translate(_ZERO_WIDTH)
    words = []
    for cue in _t1().parse_srt_c(content):
        start, end = _seconds(cue["Start"]), _seconds(cue["End"])
        pieces = cue["Text"].split()
        total = sum(len(p) for p in pieces) or 1
        at = start
        for piece in pieces:
            step = (end - start) * len(piece) / total
            words.append({"start": at, "end": at + step, "word": " " + piece})
            at += step
    return words


def _capitalized(word):
    lead = word[: len(word) - len(word.lstrip())]
    body = word.lstrip()
    return lead + body[:1].upper() + body[1:]


def revive_words(words, pause=PAUSE):
    """A new word list with the sentence ends put back (see the module text)."""
    revived = []
    capital = True
    for i, w in enumerate(words):
        word = w["word"].rstrip()
        if capital:
            word = _capitalized(word)
        is_last = i == len(words) - 1
        if not word.strip():
            revived.append(dict(w, word=word))
            continue
        if not word.endswith(_ENDED) and (is_last or words[i + 1]["start"] - w["end"] >= pause):
            word = word.rstrip(_TRAILING_MARKS) + "."
        capital = word.endswith(_ENDED)
        revived.append(dict(w, word=word))
    return revived


def _cues(words):
    cues, text, start = [], "", None
    for w in words:
        if start is None:
            start = w["start"]
        text += w["word"] if text else w["word"].lstrip()
        if w["word"].endswith(_CUE_END):
            cues.append((start, w["end"], text.strip()))
            text, start = "", None
    if text.strip():
        cues.append((start, words[-1]["end"], text.strip()))
    return cues


def _srt_text(words):
    fmt = _t1().format_timestamp
    return "".join(f"{n}\n{fmt(s)} --> {fmt(e)}\n{t}\n\n" for n, (s, e, t) in enumerate(_cues(words), 1))


def _nr_text(words):
    return "".join(w["word"] for w in words).strip()


def _r_text(words):
    lines, line = [], ""
    for w in words:
        line += w["word"]
        if w["word"].endswith(_ENDED):
            lines.append(line.strip())
            line = ""
    if line.strip():
        lines.append(line.strip())
    return "\n".join(lines)


def _long_segment_notice(words):
    return _LONG_SEGMENT if any(e - s > 60 for s, e, _ in _cues(words)) else _NO_LONG_SEGMENT


# ---------------------------------------------------------------- files


def _write_docx(path, paragraphs):
    doc = Document()
    for p in paragraphs:
        doc.add_paragraph(p)
    return _replace_into(path, doc.save)


def _unique(path):
    stem, ext = os.path.splitext(path)
    n = 2
    while os.path.exists(path):
        path = f"{stem}_{n}{ext}"
        n += 1
    return path


def _write_texts(folder, stem, words):
    """The revived SRT, NR and R texts: (paths, texts)."""
    texts = (_srt_text(words), _nr_text(words), _r_text(words))
    names = (stem + ".srt", stem + "_NR.txt", stem + "_R.txt")
    paths = [_write_text(_unique(os.path.join(folder, n)), t) for n, t in zip(names, texts, strict=True)]
    return paths, texts


def _stem(path):
    return os.path.splitext(os.path.basename(path))[0]


def _preview(text):
    return _PRE + html.escape(text, quote=False) + "</pre>"


# ---------------------------------------------------------------- handlers


def run_spacy(json_files, srt_files):
    """Revive every uploaded word list JSON and SRT file; returns the written paths."""
    json_files = list(json_files or [])
    srt_files = list(srt_files or [])
    if not json_files and not srt_files:
        _warn(_NOTHING_UPLOADED)
        return []
    folder = _run_folder()
    written = []
    json_stems = {_stem(p) for p in json_files}
    for path in json_files:
        paths, _ = _write_texts(folder, _stem(path), revive_words(_read_words(path)))
        written += paths
    for path in srt_files:
        if _stem(path) in json_stems:
            continue  # revived from its word list above
        paths, _ = _write_texts(folder, _stem(path), revive_words(_words_from_srt(path)))
        written += paths
    return written


def _nothing_to_restore():
    return (_NOTHING_TO_RESTORE, "", "", "", [], [], "", "", "", "", "", "")


def run_spacy2(files):
    """Restore the transcription tab's twelve outputs from [word list JSON, SRT]."""
    files = [f for f in (files or []) if f]
    json_path = next((f for f in files if str(f).lower().endswith(".json")), None)
    srt_path = next((f for f in files if str(f).lower().endswith(".srt")), None)
    if json_path is not None:
        stem, words = _stem(json_path), _read_words(json_path)
    elif srt_path is not None:
        stem, words = _stem(srt_path), _words_from_srt(srt_path)
    else:
        return _nothing_to_restore()
    words = revive_words(words)
    if not words:
        return _nothing_to_restore()

    folder = _run_folder()
    (srt_out, nr_out, r_out), (srt_text, nr_text, r_text) = _write_texts(folder, stem, words)
    nr_doc = _write_docx(os.path.join(folder, stem + "_txtnr.docx"), [nr_text])
    r_doc = _write_docx(os.path.join(folder, stem + "_txtr.docx"), r_text.split("\n"))
    t1 = _t1()
    excel_path, table = t1.create_excel_from_srt_c(srt_content=srt_text, input_file_name=stem)
    table_html = _table_block(t1.dataframe_to_html_table(table))

    main_files = ([json_path] if json_path is not None else []) + [srt_out, nr_out, r_out]
    return (
        _long_segment_notice(words),
        srt_text,
        nr_text,
        r_text,
        main_files,
        [excel_path, nr_doc, r_doc],
        _preview(srt_text),
        _preview(nr_text),
        _preview(r_text),
        stem,
        srt_out,
        table_html,
    )
