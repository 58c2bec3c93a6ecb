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
JSON gives words whose times are spread over each cue by their length. SRT
files are read by the application's one subtitle reader and the revived
subtitles written by its one writer (``regroup_ops``), so an SRT file is read
as every other tab reads it. Lines of an SRT file that the revival cannot use
(text outside any cue) are named on the page; a file with a timing line whose
times cannot be read, or with no cue, is refused with a message that names it.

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
import math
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
# Times beyond hours of nine digits are no clock time the subtitle reader reads.
_MAX_SECONDS = 999_999_999 * 3600
_LINES_SHOWN = 10
_PRE = (
    '<pre style="white-space: pre-wrap; overflow-y: auto; height: 400px; word-wrap: break-word; '
    'padding: 10px; font-family: inherit; font-size: inherit;">'
)


def _t1():
    return importlib.import_module("tab1.scribe_ops")


def _subtitles():
    return importlib.import_module("tab7.regroup_ops")


def _name(path):
    return os.path.basename(os.fsencode(path)).decode("utf-8", "backslashreplace")


# ---------------------------------------------------------------- words


def _not_a_word_list(name):
    return ValueError(
        f"「{name}」は単語リストのjsonではありません。{_WORD_LIST_WANTED}"
        f"({name}: not a word list: upload the word list JSON that the transcription wrote.)"
    )


def _read_words(json_path):
    name = _name(json_path)
    try:
        data = json.loads(_read_text(json_path))
    except json.JSONDecodeError as e:
        raise ValueError(
            f"「{name}」はJSONとして読めません（{e.lineno}行目）。{_WORD_LIST_WANTED}"
            f"({name} is not readable JSON ({e}): upload the word list JSON that the transcription wrote.)"
        ) from None
    except RecursionError:
        raise ValueError(
            f"「{name}」は入れ子が深すぎるため、JSONとして読めません。{_WORD_LIST_WANTED}"
            f"({name} is nested too deeply to be read as JSON: upload the word list JSON that the transcription wrote.)"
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
        try:
            word.encode("utf-8")
        except UnicodeEncodeError as e:
            shown = word.encode("utf-8", "backslashreplace").decode("utf-8")
            bad = word[e.start].encode("utf-8", "backslashreplace").decode("ascii")
            raise ValueError(
                f"「{name}」の単語「{shown}」に文字でないもの（{bad}、対になっていないサロゲート）があります。"
                f"{_WORD_LIST_WANTED}"
                f'({name}: the word "{shown}" holds {bad}, a lone surrogate, which is no character: '
                "upload the word list JSON that the transcription wrote.)"
            ) from None
        bad = next((t for t in (start, end) if not (math.isfinite(t) and abs(t) <= _MAX_SECONDS)), None)
        if bad is not None:
            raise ValueError(
                f"「{name}」の単語の時刻 {bad!r} は字幕の時刻にできません。{_WORD_LIST_WANTED}"
                f"({name}: the word time {bad!r} cannot be a subtitle time: "
                "upload the word list JSON that the transcription wrote.)"
            )
        words.append({"start": start, "end": end, "word": word.translate(_ZERO_WIDTH)})
    return words


def _shown(items):
    """The first few items of a list for a message, then how many more."""
    more = f" … +{len(items) - _LINES_SHOWN}" if len(items) > _LINES_SHOWN else ""
    return ", ".join(items[:_LINES_SHOWN]) + more


def _srt_cues(text, name):
    """The timed cues of an SRT text as the subtitle reader reads an upload.

    Raises ValueError naming the file and the lines when a timing line cannot
    be read or there is no cue; warns about lines that belong to no cue."""
    reading = _subtitles()._read_subtitles(text, "srt", "upload")
    unreadable = [c for c in reading["cues"] if c["start_ms"] is None]
    if unreadable:
        ja = _shown([f"{c['timing_line'] + 1}行目（{c['reason'][0]}）" for c in unreadable])
        en = _shown([f"line {c['timing_line'] + 1} ({c['reason'][1]})" for c in unreadable])
        raise ValueError(
            f"「{name}」のタイムスタンプが読めません: {ja}。直してからアップロードしてください。"
            f"({name}: a timing line cannot be read: {en}. Correct the file and upload it again.)"
        )
    if not reading["cues"]:
        raise ValueError(
            f"「{name}」に字幕のキュー（番号・タイムスタンプ・テキスト）が見つかりません。SRTファイルを確かめてください。"
            f'({name} holds no subtitle cue: no timing line such as "00:00:01,000 --> 00:00:02,000" was found. '
            "Check the SRT file.)"
        )
    stray = _shown([str(i + 1) for i, role in enumerate(reading["roles"]) if role[0] == "stray"])
    if stray:
        _warn(
            f"「{name}」の{stray}行目はどの字幕にも属さないため使いませんでした。"
            f"({name}: line {stray}: outside any cue, not used.)"
        )
    return reading["cues"]


def _words_from_srt(srt_path):
    """Words of an SRT file, each cue's time shared among its words by length
    (see _srt_cues for a file that cannot be used)."""
    name = _name(srt_path)
    words = []
    for cue in _srt_cues(_read_text(srt_path).translate(_ZERO_WIDTH), name):
        start, span = cue["start_ms"], cue["end_ms"] - cue["start_ms"]
        pieces = cue["text"].split()
        total = sum(len(p) for p in pieces)
        done = 0
        for piece in pieces:
            at = start + span * done / total
            done += len(piece)
            words.append({"start": at / 1000, "end": (start + span * done / total) / 1000, "word": " " + piece})
    if not words:
        raise ValueError(f"「{name}」の字幕にはテキストがありません。({name}: its cues hold no text.)")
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


def _srt_text(words, source):
    """The revived SRT file through the subtitle writer (times to the nearest
    millisecond); a repair it made (a start before zero, a cue without length)
    is named on the page."""
    cues = [{"start_ms": round(s * 1000), "end_ms": round(e * 1000), "text": t} for s, e, t in _cues(words)]
    text, repairs = _subtitles()._write_subtitles(cues, "srt", source=source)
    if repairs:
        _warn(repairs)
    return text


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


def _write_texts(folder, stem, words, source):
    """The revived SRT, NR and R texts: (paths, texts)."""
    texts = (_srt_text(words, source), _nr_text(words), _r_text(words))
    names = (stem + ".srt", stem + "_NR.txt", stem + "_R.txt")
    paths = [_write_text(_unique(os.path.join(folder, n)), t) for n, t in zip(names, texts, strict=True)]
    return paths, texts


def _stem(path):
    return os.path.splitext(os.path.basename(path))[0]


def _preview(text):
    return _PRE + html.escape(text, quote=False) + "</pre>"


# ---------------------------------------------------------------- handlers


def _no_words(path):
    name = _name(path)
    return ValueError(f"「{name}」には単語がありません。({name} holds no words.)")


def run_spacy(json_files, srt_files):
    """Revive every uploaded word list JSON and SRT file; returns the written paths.

    Every upload is read before anything is written: one that cannot be read
    raises ValueError naming it, and no file is written."""
    json_files = list(json_files or [])
    srt_files = list(srt_files or [])
    if not json_files and not srt_files:
        _warn(_NOTHING_UPLOADED)
        return []
    json_stems = {_stem(p) for p in json_files}
    uploads = [(path, _read_words(path)) for path in json_files]
    # An SRT whose word list is uploaded as well is revived from that list.
    uploads += [(path, _words_from_srt(path)) for path in srt_files if _stem(path) not in json_stems]
    revived = []
    for path, words in uploads:
        words = revive_words(words)
        if not _cues(words):
            raise _no_words(path)
        revived.append((path, words))
    folder = _run_folder()
    written = []
    for path, words in revived:
        written += _write_texts(folder, _stem(path), words, _name(path))[0]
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
    if not _cues(words):
        return _nothing_to_restore()

    folder = _run_folder()
    source = _name(json_path if json_path is not None else srt_path)
    (srt_out, nr_out, r_out), (srt_text, nr_text, r_text) = _write_texts(folder, stem, words, source)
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
