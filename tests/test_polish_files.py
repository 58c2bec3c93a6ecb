"""The text-file driver of polish.sentence_polish: NR and R texts written into a
run folder, with the replacement and dot dictionaries of the working directory."""

import os
import re
import tempfile

import pytest

import polish.sentence_polish as sp
from polish_support import pipeline

HEADER = "original,replacement\n"


@pytest.fixture
def work(tmp_path, monkeypatch):
    """A working directory with both dictionaries, and a temporary directory of its own."""
    cwd = tmp_path / "cwd"
    cwd.mkdir()
    (cwd / "replacements.csv").write_text(HEADER + "colour,color\n", encoding="utf-8")
    (cwd / "dot_manager.csv").write_text(HEADER + "mr.,mr[dot]\nMr.,Mr[dot]\n", encoding="utf-8")
    monkeypatch.chdir(cwd)
    tmp = tmp_path / "tmp"
    monkeypatch.setattr(tempfile, "tempdir", str(tmp))
    monkeypatch.setattr(sp, "nlp", pipeline(bars=False))
    return tmp_path


def write_input(work, text, name="talk.txt", encoding="utf-8"):
    path = work / name
    path.write_bytes(text.encode(encoding) if isinstance(text, str) else text)
    return str(path)


def read(path):
    with open(path, encoding="utf-8", newline="") as f:
        return f.read()


def identity(monkeypatch):
    monkeypatch.setattr(sp, "process_text", lambda text: text)


def test_polished_nr_and_sentence_per_line_r(work, capsys):
    src = write_input(work, "i met Mr. jones in paris. is the colour ok? yes! we won't go.")
    nr, r = sp.process_text_file(src, "talk_NR.txt")
    assert capsys.readouterr().out == ""
    folder = os.path.dirname(nr)
    assert os.path.dirname(folder) == str(work / "tmp")
    assert re.fullmatch(r"tempdir_\d{14}(_\d+)?", os.path.basename(folder))
    assert os.path.basename(nr) == "talk_NR.txt" and r == os.path.join(folder, "talk_R.txt")
    assert read(nr) == "I met Mr. jones in Paris. Is the color ok? Yes! We won't go."
    assert read(r) == "I met Mr. jones in Paris.\nIs the color ok?\nYes! We won't go."


@pytest.mark.parametrize(
    "replace_word, applied",
    [(True, True), (1, True), (1.0, True), (False, False), (None, False), (2, False), ("True", False)],
)
def test_replace_word_selects_the_dictionary_by_equality_with_true(work, replace_word, applied):
    if not applied:
        os.remove("replacements.csv")  # not opened at all
    src = write_input(work, "the colour of Mr. Brown. done")
    nr, r = sp.process_text_file(src, "a_NR.txt", replace_word=replace_word)
    word = "color" if applied else "colour"
    assert read(nr) == f"The {word} of Mr. Brown. Done"
    assert read(r) == f"The {word} of Mr. Brown.\nDone"


@pytest.mark.parametrize(
    "text, nr_text, r_text",
    [
        ("One.  Two? Three! Four. Five", "One.  Two? Three! Four. Five", "One.\n Two?\nThree! Four.\nFive"),
        ("a [dot] b. c.", "a [dot] b. c.", "a . b.\nc."),
        ("Mr. Smith and mr. Jones. End", "Mr. Smith and mr. Jones. End", "Mr. Smith and mr. Jones.\nEnd"),
        ("no break?here.end.", "no break?here.end.", "no break?here.end."),
        ("line one\r\nline two\rthree", "line one\nline two\nthree", "line one\nline two\nthree"),
    ],
)
def test_r_lines_and_what_the_nr_text_keeps(work, monkeypatch, text, nr_text, r_text):
    identity(monkeypatch)
    nr, r = sp.process_text_file(write_input(work, text), "x_NR.txt")
    assert (read(nr), read(r)) == (nr_text, r_text)


def test_dictionaries_apply_as_re_sub_templates(work, monkeypatch):
    identity(monkeypatch)
    (work / "cwd" / "replacements.csv").write_text(
        HEADER + 'AI,A.I.\n"a, b","x\\ty"\nfoo,\\g<0>\\g<0>\n', encoding="utf-8"
    )
    nr, r = sp.process_text_file(write_input(work, "AI said a, b to foo and AIR food"), "x_NR.txt")
    assert read(nr) == "A.I. said x\ty to foofoo and AIR food"
    # The dot dictionary has no "A." row, so the R text breaks after it.
    assert read(r) == "A.I.\nsaid x\ty to foofoo and AIR food"


def test_an_empty_find_text_inserts_at_every_word_boundary(work, monkeypatch):
    identity(monkeypatch)
    (work / "cwd" / "replacements.csv").write_text(HEADER + ",|\n", encoding="utf-8")
    nr, _ = sp.process_text_file(write_input(work, "a b"), "x_NR.txt")
    assert read(nr) == re.sub(r"\b\b", "|", "a b") == "|a| |b|"


def test_blank_dictionary_rows_are_skipped(work, monkeypatch):
    identity(monkeypatch)
    (work / "cwd" / "replacements.csv").write_text(HEADER + "\ncolour,color\n\n", encoding="utf-8")
    (work / "cwd" / "dot_manager.csv").write_text(HEADER + "\r\n\r\nDr.,Dr[dot]\n", encoding="utf-8")
    nr, r = sp.process_text_file(write_input(work, "Dr. Who likes colour. Yes"), "x_NR.txt")
    assert read(nr) == "Dr. Who likes color. Yes"
    assert read(r) == "Dr. Who likes color.\nYes"


def test_header_only_dictionaries_change_nothing(work, monkeypatch):
    identity(monkeypatch)
    for name in ("replacements.csv", "dot_manager.csv"):
        (work / "cwd" / name).write_text("just a header\n", encoding="utf-8")
    nr, r = sp.process_text_file(write_input(work, "colour. mr. x"), "x_NR.txt")
    assert (read(nr), read(r)) == ("colour. mr. x", "colour.\nmr.\nx")


def test_a_byte_order_mark_is_not_text(work):
    src = write_input(work, "\ufeffhello there. bye", encoding="utf-8")
    nr, _ = sp.process_text_file(src, "x_NR.txt")
    assert read(nr) == "Hello there. Bye"


@pytest.mark.parametrize(
    "output_name, r_name",
    [
        ("talk_NR.txt", "talk_R.txt"),
        ("NR_talk_NR.txt", "R_talk_R.txt"),
        ("talk_nr.txt", "talk_nr_R.txt"),
        ("talk.txt", "talk_R.txt"),
        ("talk", "talk_R"),
    ],
)
def test_r_path_never_names_the_nr_file(work, monkeypatch, output_name, r_name):
    identity(monkeypatch)
    nr, r = sp.process_text_file(write_input(work, "One. Two"), output_name)
    assert os.path.basename(nr) == output_name
    assert r == os.path.join(os.path.dirname(nr), r_name)
    assert (read(nr), read(r)) == ("One. Two", "One.\nTwo")


def test_a_temporary_directory_holding_nr_does_not_move_the_r_file(work, monkeypatch):
    identity(monkeypatch)
    monkeypatch.setattr(tempfile, "tempdir", str(work / "NRtmp"))
    nr, r = sp.process_text_file(write_input(work, "One. Two"), "x_NR.txt")
    assert os.path.dirname(nr) == os.path.dirname(r)
    assert os.path.dirname(os.path.dirname(r)) == str(work / "NRtmp")
    assert read(r) == "One.\nTwo"


def test_every_call_gets_its_own_run_folder(work, monkeypatch):
    identity(monkeypatch)
    src = write_input(work, "first")
    nr1, _ = sp.process_text_file(src, "x_NR.txt")
    write_input(work, "second")
    nr2, _ = sp.process_text_file(src, "x_NR.txt")
    assert os.path.dirname(nr1) != os.path.dirname(nr2)
    assert (read(nr1), read(nr2)) == ("first", "second")


def test_an_absolute_output_name_is_used_as_it_is(work, monkeypatch):
    identity(monkeypatch)
    target = str(work / "out" / "abs_NR.txt")
    os.mkdir(work / "out")
    nr, r = sp.process_text_file(write_input(work, "A. B"), target)
    assert (nr, r) == (target, str(work / "out" / "abs_R.txt"))
    assert read(r) == "A.\nB"


def opening(path):
    with open(path, encoding="utf-8"):
        pass


def python_error(fn):
    try:
        fn()
    except Exception as e:  # noqa: BLE001 - the text of whatever Python raises
        return str(e)
    raise AssertionError("no error")


FAILURES = [
    ("missing input", lambda w: str(w / "none.txt"), lambda w: python_error(lambda: opening(w / "none.txt"))),
    (
        "undecodable input",
        lambda w: write_input(w, b"\xffabc"),
        lambda w: (
            "「talk.txt」はUTF-8のテキストではないため読めません。UTF-8で保存し直してください。(talk.txt is not UTF-8 "
            "text: 'utf-8' codec can't decode byte 0xff in position 0: invalid start byte. Save it as UTF-8.)"
        ),
    ),
    (
        "missing dot dictionary",
        lambda w: os.remove("dot_manager.csv") or write_input(w, "x"),
        lambda w: python_error(lambda: opening("dot_manager.csv")),
    ),
    (
        "short row",
        lambda w: (w / "cwd" / "replacements.csv").write_text(HEADER + "lonely\n") and write_input(w, "x"),
        lambda w: "list index out of range",
    ),
    (
        "bad template",
        lambda w: (w / "cwd" / "replacements.csv").write_text(HEADER + "zzz,\\1\n") and write_input(w, "x"),
        lambda w: python_error(lambda: re.sub(r"\bzzz\b", "\\1", "x")),
    ),
    (
        "empty dictionary",
        lambda w: (w / "cwd" / "replacements.csv").write_text("") or write_input(w, "x"),
        lambda w: "the dictionary file is empty: it has no header row",
    ),
    ("null byte in input path", lambda w: write_input(w, "x") + "\0.bak", lambda w: "embedded null byte"),
]


@pytest.mark.parametrize("setup, error", [f[1:] for f in FAILURES], ids=[f[0] for f in FAILURES])
def test_failures_print_one_line_and_return_none_pair(work, capsys, setup, error):
    src = setup(work)
    expected = error(work)
    assert sp.process_text_file(src, "x_NR.txt") == (None, None)
    assert capsys.readouterr().out == f"Error processing SRT file {src}: {expected}\n"


# (a surrogate that escapes a byte, such as U+DCFF, is a name open() takes)
SURROGATE = "'utf-8' codec can't encode character '\\ud800' in position 0: surrogates not allowed"


@pytest.mark.parametrize(
    "output_name, error",
    [
        ("x\0_NR.txt", "embedded null byte"),
        ("\ud800_NR.txt", SURROGATE),
    ],
)
def test_an_output_name_that_cannot_be_a_path_writes_nothing(work, capsys, output_name, error):
    src = write_input(work, "A. B")
    assert sp.process_text_file(src, output_name) == (None, None)
    assert capsys.readouterr().out == f"Error processing SRT file {src}: {error}\n"
    assert [f for _, _, files in os.walk(work / "tmp") for f in files] == []


def test_failed_r_write_keeps_the_nr_file(work, monkeypatch, capsys):
    identity(monkeypatch)
    out = work / "out"
    (out / "x_R.txt").mkdir(parents=True)  # a folder where the R file should go
    assert sp.process_text_file(write_input(work, "A. B"), str(out / "x_NR.txt")) == (None, None)
    assert capsys.readouterr().out.startswith(f"Error processing SRT file {work / 'talk.txt'}: ")
    assert read(out / "x_NR.txt") == "A. B"
    assert sorted(os.listdir(out)) == ["x_NR.txt", "x_R.txt"]


def test_a_failing_pass_leaves_the_text_unpolished(work, monkeypatch, capsys):
    monkeypatch.setattr(sp, "nlp", None)
    nr, _ = sp.process_text_file(write_input(work, "the colour. ok"), "x_NR.txt")
    assert read(nr) == "the color. ok"
    assert capsys.readouterr().out.startswith("Error processing text: the colour. ok - ")
