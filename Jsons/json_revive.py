"""Revival of transcriptions whose recognizer stopped putting periods (package ``Jsons``).

Whisper sometimes stops punctuating part-way through a long recording; the
subtitles then never reach a sentence end and grow into one endless cue.
This module puts the sentence ends back from the timing of the words, only
where the punctuation was lost: in a stretch of words that carry no
punctuation mark at all and that runs to the end of the list or lasts longer
than ``LOST_AFTER`` seconds. There a word that is followed by a pause of at
least ``PAUSE`` seconds, or that is the last one, ends its sentence: it gets a
period and the next word a capital letter. Text that still has its marks
keeps them, its capitals and its cue ends. Subtitles are cut at every word
ending in "." or "?", as the transcription cuts them. A cue the revival
makes by a period of its own is never shorter than ``SHORTEST_CUE`` seconds:
it is joined to its neighbour across the shorter pause, or to the one it
can be joined to. A cue longer than the transcription's long-segment limit
is named on the page, with the transcription's notice.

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

__all__ = ["LOST_AFTER", "PAUSE", "SHORTEST_CUE", "revive_words", "run_spacy", "run_spacy2"]

PAUSE = 0.6  # seconds of silence after a word that end its sentence
LOST_AFTER = 20.0  # seconds without any punctuation mark in which the punctuation counts as lost
SHORTEST_CUE = 0.5  # seconds: about the shortest time in which a viewer reads a cue
_ENDED = (".", "?", "!")
_CUE_END = (".", "?")
# Any of these at a word's end (before closing quotes and brackets) shows that
# the recognizer was punctuating there.
_MARKS = (".", ",", "?", "!", ";", ":", "…", "、", "。", "？", "！")
_CLOSERS = "\"')]}”’»"
_ZERO_WIDTH = dict.fromkeys(map(ord, "\u200b\u200c\u200d\ufeff"))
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


def _marked(word):
    return word.rstrip().rstrip(_CLOSERS).endswith(_MARKS)


def _ends_sentence(word):
    return word.rstrip().rstrip(_CLOSERS).endswith(_ENDED)


def _lost_stretches(words):
    """(first, last) index pairs of the stretches whose punctuation was lost:
    words without any mark that run to the end of the list or last longer
    than LOST_AFTER."""
    stretches, first = [], None
    for i, w in enumerate(words):
        if _marked(w["word"]):
            if first is not None and words[i - 1]["end"] - words[first]["start"] > LOST_AFTER:
                stretches.append((first, i - 1))
            first = None
        elif first is None and w["word"].strip():
            first = i
    if first is not None:
        stretches.append((first, len(words) - 1))
    return stretches


def _pause_after(words, i):
    """Seconds from word i to the next word with text; infinite after the last."""
    j = i + 1
    while j < len(words) and not words[j]["word"].strip():
        j += 1
    return (words[j]["start"] if j < len(words) else math.inf) - words[i]["end"]


def _added_ends(words, stretches, pause):
    """The words of the lost stretches that end a sentence: those followed by
    a pause of `pause` seconds or more, and the last word of the list."""
    return {
        i
        for first, last in stretches
        for i in range(first, last + 1)
        if words[i]["word"].strip() and _pause_after(words, i) >= pause
    }


def _cue_spans(words, added):
    """(first, last) word indexes of the cues: cut after a word ending in "."
    or "?" and after each added end."""
    spans, first = [], 0
    for i, w in enumerate(words):
        if i in added or w["word"].endswith(_CUE_END):
            spans.append([first, i])
            first = i + 1
    if any(w["word"].strip() for w in words[first:]):
        spans.append([first, len(words) - 1])
    return spans


def _join_short_cues(words, added):
    """Removes added ends until no cue that one of them bounds is shorter than
    SHORTEST_CUE; a cue between two ends of the text itself stays."""
    spans = _cue_spans(words, added)
    k = 0
    while k < len(spans):
        first, last = spans[k]
        if words[last]["end"] - words[first]["start"] >= SHORTEST_CUE:
            k += 1
            continue
        before = k > 0 and spans[k - 1][1] in added
        after = k + 1 < len(spans) and last in added
        if before and (not after or _pause_after(words, first - 1) <= _pause_after(words, last)):
            added.discard(spans[k - 1][1])
            spans[k - 1][1] = last
            del spans[k]
        elif after:
            added.discard(last)
            spans[k][1] = spans[k + 1][1]
            del spans[k + 1]
        else:
            k += 1
    return added


def revive_words(words, pause=PAUSE):
    """A new word list with the sentence ends put back where the punctuation
    was lost (see the module text); every word keeps its times."""
    stretches = _lost_stretches(words)
    added = _join_short_cues(words, _added_ends(words, stretches, pause))
    # A sentence starts at the list's first word, after each added end, and
    # at a stretch's first word when the word before it ended one.
    capital = {0} | {first for first, _ in stretches if first > 0 and _ends_sentence(words[first - 1]["word"])}
    for i in added:
        i += 1
        while i < len(words) and not words[i]["word"].strip():
            i += 1
        capital.add(i)
    revived = []
    for i, w in enumerate(words):
        word = w["word"].rstrip()
        if i in capital:
            word = _capitalized(word)
        if i in added:
            word += "."
        revived.append(dict(w, word=word))
    return revived


def _cues(words):
    """(start, end, text) of each cue with text."""
    cues = []
    for first, last in _cue_spans(words, set()):
        text = "".join(w["word"] for w in words[first : last + 1]).strip()
        if text:
            cues.append((words[first]["start"], words[last]["end"], text))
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


def _name_long_cues(srt_text, source):
    """Names on the page, with the transcription's notice, the cues of the
    revived SRT text that last longer than its long-segment limit."""
    t1, subtitles = _t1(), _subtitles()
    limit = t1._LONG_SEGMENT_SECONDS

    def shown(number, cue):
        start, end = (subtitles._clock_text(cue[k], "vtt") for k in ("start_ms", "end_ms"))
        return f"#{number} ({start} --> {end})"

    cues = subtitles._read_subtitles(srt_text, "srt", "upload")["cues"]
    long = _shown([shown(k + 1, c) for k, c in enumerate(cues) if c["end_ms"] - c["start_ms"] > limit * 1000])
    if long:
        _warn(
            f"「{source}」: {t1._long_segment_notice(srt_text)}（{long}）"
            f"({source}: a cue lasts longer than {limit:g} s: {long}. Consider adding periods.)"
        )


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
    _name_long_cues(texts[0], source)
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
        t1._long_segment_notice(srt_text),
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
