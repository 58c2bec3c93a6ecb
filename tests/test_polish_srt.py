"""The SRT driver of polish.sentence_polish: every text line polished on its own,
cue numbers and timing lines kept, progress posted on the caller's queue."""

import multiprocessing
import os
import queue
import re
import tempfile

import pytest

import polish.sentence_polish as sp
from polish_support import pipeline

HEADER = "original,replacement\n"

THREE_CUES = (
    "1\n00:00:01,000 --> 00:00:02,500\nhello there. how are you\n\n"
    "2\n00:00:02,500 --> 00:00:04,000\ni'm fine in paris, don't worry\n\n"
    "3\n00:00:04,000 --> 00:00:06,000\nthe colour is nice\n\n"
)
THREE_CUES_POLISHED = (
    "1\n00:00:01,000 --> 00:00:02,500\nHello there. How are you\n\n"
    "2\n00:00:02,500 --> 00:00:04,000\nI'm fine in Paris, don't worry\n\n"
    "3\n00:00:04,000 --> 00:00:06,000\nThe color is nice\n\n"
)


@pytest.fixture
def work(tmp_path, monkeypatch):
    cwd = tmp_path / "cwd"
    cwd.mkdir()
    (cwd / "replacements.csv").write_text(HEADER + "colour,color\n", encoding="utf-8")
    monkeypatch.chdir(cwd)
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path / "tmp"))
    monkeypatch.setattr(sp, "nlp", pipeline(bars=False))
    return tmp_path


def write_srt(work, text, name="talk.srt"):
    path = work / name
    path.write_bytes(text.encode("utf-8") if isinstance(text, str) else text)
    return str(path)


def read(path):
    with open(path, encoding="utf-8", newline="") as f:
        return f.read()


def drain(q):
    items = []
    while True:
        try:
            items.append(q.get_nowait())
        except queue.Empty:
            return items


def test_three_cues_polished_with_one_progress_message(work, capsys):
    q = queue.Queue()
    out = sp.process_srt_file(q, write_srt(work, THREE_CUES), "talk_polished.srt")
    assert capsys.readouterr().out == ""
    assert os.path.basename(out) == "talk_polished.srt"
    assert re.fullmatch(r"tempdir_\d{14}(_\d+)?", os.path.basename(os.path.dirname(out)))
    assert os.path.dirname(os.path.dirname(out)) == str(work / "tmp")
    assert read(out) == THREE_CUES_POLISHED
    assert drain(q) == [("progress", 0.8 + 0.2 * 11 / 12)]


def run_in_child(q, path, name):
    sp.process_srt_file(q, path, name)


def test_progress_reaches_a_parent_over_a_multiprocessing_queue(work):
    text = "".join(f"{i}\n00:00:{i:02d},000 --> 00:00:{i + 1:02d},000\nline {i}.\n\n" for i in range(1, 11))
    src = write_srt(work, text)
    ctx = multiprocessing.get_context("fork")
    q = ctx.Queue()
    child = ctx.Process(target=run_in_child, args=(q, src, "out.srt"))
    child.start()
    messages = []
    while child.is_alive() or not q.empty():
        try:
            messages.append(q.get(timeout=0.2))
        except queue.Empty:
            pass
    child.join()
    assert child.exitcode == 0
    # Text and blank lines sit at indices 2, 3, 6, 7, ...; those at multiples of 5 post.
    total = 40
    assert messages == [("progress", 0.8 + 0.2 * (i + 1) / total) for i in (10, 15, 30, 35)]
    assert all(0.8 < f <= 1.0 for _, f in messages)
    (folder,) = os.listdir(work / "tmp")
    written = read(work / "tmp" / folder / "out.srt")
    assert written == text.replace("\nline", "\nLine")


@pytest.mark.parametrize(
    "text, fractions",
    [
        ("", []),
        ("just one line", [1.0]),
        ("1\n00:00:01,000 --> 00:00:02,000\nhi\n\n2\n00:00:02,000 --> 00:00:03,000\nho\n\n", []),
        ("a\nb\nc\nd\ne\nf", [0.8 + 0.2 * 1 / 6, 0.8 + 0.2 * 6 / 6]),
        ("1\n2\n3\n4\n5\n6\nseven", []),
    ],
)
def test_progress_is_posted_by_text_lines_at_every_fifth_index(work, text, fractions):
    q = queue.Queue()
    out = sp.process_srt_file(q, write_srt(work, text), "o.srt")
    assert out is not None
    assert drain(q) == [("progress", f) for f in fractions]


LINE_CASES = [
    ("1\n", "1\n"),
    (
        "00:00:01,000 --> 00:00:02,000 align:start position:10%\n",
        "00:00:01,000 --> 00:00:02,000 align:start position:10%\n",
    ),
    ("0:00:01,000 --> 0:00:02,000\n", "0:00:01,000 --> 0:00:02,000\n"),
    ("2024 was a colour year\n", "2024 was a colour year\n"),
    ("\u0663 apples\n", "\u0663 apples\n"),
    (" 1\n", "1\n"),
    ("  hello world.\t\n", "Hello world.\n"),
    ("\n", "\n"),
    ("  \t \n", "\n"),
    ("hello\r\n", "Hello\n"),
    ("bye", "Bye\n"),
    ("5", "5"),
    ("00:00:01,000 --> 00:00:02,000", "00:00:01,000 --> 00:00:02,000"),
]


@pytest.mark.parametrize("line, expected", LINE_CASES)
def test_each_line_class(work, line, expected):
    out = sp.process_srt_file(queue.Queue(), write_srt(work, line), "o.srt")
    assert read(out) == expected


def test_crlf_input_gives_lf_output_and_a_byte_order_mark_is_not_text(work):
    text = "\ufeff" + THREE_CUES.replace("\n", "\r\n")
    out = sp.process_srt_file(queue.Queue(), write_srt(work, text), "o.srt")
    assert read(out) == THREE_CUES_POLISHED


def test_dictionary_matches_the_polished_line_only(work):
    (work / "cwd" / "replacements.csv").write_text(HEADER + "hello,howdy\nAI,A.I.\n", encoding="utf-8")
    text = "hello there\nsay hello\nthe AI said\nhello\nworld\n"
    out = sp.process_srt_file(queue.Queue(), write_srt(work, text), "o.srt")
    assert read(out) == "Hello there\nSay howdy\nThe A.I. said\nHello\nWorld\n"


def test_a_rejected_template_fails_every_text_line_but_not_the_call(work, capsys):
    (work / "cwd" / "replacements.csv").write_text(HEADER + "zzz,\\1\n", encoding="utf-8")
    q = queue.Queue()
    text = "first line\n00:00:01,000 --> 00:00:02,000\n  second  \n"
    out = sp.process_srt_file(q, write_srt(work, text), "o.srt")
    assert read(out) == text
    try:
        re.sub(r"\bzzz\b", "\\1", "")
    except re.error as e:
        error = str(e)
    assert capsys.readouterr().out == (
        f"Error processing line 0: first line - {error}\nError processing line 2: second - {error}\n"
    )
    assert drain(q) == []


def test_a_queue_without_put_fails_only_the_posting_lines(work, capsys):
    text = "one\ntwo\nthree\nfour\nfive\nsix\n"
    out = sp.process_srt_file(None, write_srt(work, text), "o.srt")
    assert read(out) == "One\nTwo\nThree\nFour\nFive\nSix\n"
    error = "'NoneType' object has no attribute 'put'"
    assert capsys.readouterr().out == (
        f"Error processing line 0: one - {error}\nError processing line 5: six - {error}\n"
    )


def test_a_failing_pass_keeps_the_stripped_line(work, monkeypatch, capsys):
    monkeypatch.setattr(sp, "nlp", None)
    out = sp.process_srt_file(queue.Queue(), write_srt(work, "  the colour  \n"), "o.srt")
    assert read(out) == "the color\n"
    assert capsys.readouterr().out == "Error processing text: the colour - 'NoneType' object is not callable\n"


def test_header_only_and_blank_rows_in_the_dictionary(work):
    (work / "cwd" / "replacements.csv").write_text("header\n\n", encoding="utf-8")
    out = sp.process_srt_file(queue.Queue(), write_srt(work, "the colour\n"), "o.srt")
    assert read(out) == "The colour\n"


def test_an_absolute_output_name_is_used_as_it_is(work):
    target = work / "elsewhere.srt"
    out = sp.process_srt_file(queue.Queue(), write_srt(work, "hi\n"), str(target))
    assert out == str(target)
    assert read(target) == "Hi\n"
    (folder,) = os.listdir(work / "tmp")
    assert os.listdir(work / "tmp" / folder) == []


def test_every_call_gets_its_own_run_folder(work):
    src = write_srt(work, "hi\n")
    a = sp.process_srt_file(queue.Queue(), src, "o.srt")
    b = sp.process_srt_file(queue.Queue(), src, "o.srt")
    assert os.path.dirname(a) != os.path.dirname(b)


def missing(name):
    try:
        with open(name, encoding="utf-8"):
            pass
    except OSError as e:
        return str(e)


@pytest.mark.parametrize(
    "setup, error",
    [
        (lambda w: os.remove("replacements.csv"), lambda w: missing("replacements.csv")),
        (
            lambda w: (w / "cwd" / "replacements.csv").write_text(""),
            lambda w: "the dictionary file is empty: it has no header row",
        ),
        (
            lambda w: (w / "cwd" / "replacements.csv").write_text(HEADER + "lonely\n"),
            lambda w: "list index out of range",
        ),
        (lambda w: (w / "talk.srt").unlink(), lambda w: missing(str(w / "talk.srt"))),
        (
            lambda w: (w / "talk.srt").write_bytes(b"ok\n\xe9\n"),
            lambda w: (
                "「talk.srt」はUTF-8のテキストではないため読めません。UTF-8で保存し直してください。(talk.srt is not "
                "UTF-8 text: 'utf-8' codec can't decode byte 0xe9 in position 3: invalid continuation byte. "
                "Save it as UTF-8.)"
            ),
        ),
    ],
    ids=["no dictionary", "empty dictionary", "short row", "no input", "undecodable input"],
)
def test_failures_print_one_line_and_return_none(work, capsys, setup, error):
    src = write_srt(work, "hello\n")
    setup(work)
    q = queue.Queue()
    assert sp.process_srt_file(q, src, "o.srt") is None
    assert capsys.readouterr().out == f"Error processing SRT file {src}: {error(work)}\n"
    assert drain(q) == []
    assert not os.path.exists(work / "tmp") or os.listdir(work / "tmp") == []


SURROGATE = "'utf-8' codec can't encode character '\\udcff' in position 0: surrogates not allowed"


@pytest.mark.parametrize(
    "suffix, output_name, error",
    [
        ("\0.bak", "o.srt", "embedded null byte"),
        ("", "o\0.srt", "embedded null byte"),
        ("", "\ud800.srt", SURROGATE.replace("udcff", "ud800")),
    ],
)
def test_a_path_that_cannot_be_opened_writes_nothing(work, capsys, suffix, output_name, error):
    src = write_srt(work, "hi\n") + suffix
    assert sp.process_srt_file(queue.Queue(), src, output_name) is None
    assert capsys.readouterr().out == f"Error processing SRT file {src}: {error}\n"
    assert [f for _, _, files in os.walk(work / "tmp") for f in files] == []


def test_a_temporary_directory_that_cannot_be_encoded_writes_nothing(work, monkeypatch, capsys):
    monkeypatch.setattr(tempfile, "tempdir", "/\udcff")
    src = write_srt(work, "hi\n")
    assert sp.process_srt_file(queue.Queue(), src, "o.srt") is None
    assert (
        capsys.readouterr().out == f"Error processing SRT file {src}: {SURROGATE.replace('position 0', 'position 1')}\n"
    )


def test_a_missing_output_folder_fails_the_call(work, capsys):
    assert sp.process_srt_file(queue.Queue(), write_srt(work, "hi\n"), "no/such/o.srt") is None
    assert capsys.readouterr().out.startswith(f"Error processing SRT file {work / 'talk.srt'}: ")
