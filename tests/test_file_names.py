"""File names that are not UTF-8: every public function that takes a path takes
any name the interpreter's open() takes (a name of other bytes arrives as a str
with surrogate escapes), reads and writes those files, and hands back paths that
open() takes again."""

import os
import queue
import tempfile

import openpyxl
import pytest
from docx import Document

import Jsons.json_revive as jr
import polish.sentence_polish as sp
import tab1.scribe_ops as t1
import tab2.transprep_ops as t2
import tab3.pairsheet_ops as t3
import tab4.transassist_ops as t4
import tab5.office_ops as t5
import tab7.regroup_ops as t7
import tab8.kuten_ops as t8
import ui_builder
from conftest import ROOT
from polish_support import pipeline

ESCAPED = os.fsdecode(b"\xe9")  # the byte 0xE9 of a Latin-1 name, as Python gives it
SRT = "1\n00:00:01,000 --> 00:00:02,000\nHello there.\n\n2\n00:00:03,000 --> 00:00:04,000\nHow are you?\n\n"
SRT_JA = "1\n00:00:01,000 --> 00:00:02,000\nこんにちは。\n\n2\n00:00:03,000 --> 00:00:04,000\n元気ですか？\n\n"
VTT_JA = "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nこんにちは。\n\n00:00:03.000 --> 00:00:04.000\n元気ですか？\n\n"
WORDS = '[{"start": 0.0, "end": 0.5, "word": " Hello"}, {"start": 1.5, "end": 2.0, "word": " there"}]'


@pytest.fixture
def named(tmp_path, monkeypatch):
    """A folder whose name holds a byte that is not UTF-8; named(name, content)
    writes a file there, "?" in the name standing for that byte too."""
    folder = os.path.join(str(tmp_path), "in" + ESCAPED)
    runs = os.path.join(str(tmp_path), "runs")
    os.mkdir(folder)
    os.mkdir(runs)
    monkeypatch.setattr(tempfile, "tempdir", runs)
    monkeypatch.setenv("APP_CONTENT_ROOT", os.path.join(str(tmp_path), "content"))
    monkeypatch.chdir(ROOT)  # the dictionaries

    def write(name, content):
        path = os.path.join(folder, name.replace("?", ESCAPED))
        if isinstance(content, str):
            with open(path, "w", encoding="utf-8") as f:
                f.write(content)
        else:
            content(path)
        return path

    write.runs = runs
    return write


def workbook(path):
    # a full path as the name: the workbook is written right there
    t1.create_excel_from_srt_c(srt_content=SRT_JA, input_file_name=path.removesuffix("_srt.xlsx"))


def document(path):
    doc = Document()
    doc.add_paragraph("こんにちは。")
    doc.save(path)


def paths_in(value):
    """The path texts among a handler's results (nested lists and tuples)."""
    if isinstance(value, str):
        return [value] if os.path.isabs(value) and os.path.exists(value) else []
    if isinstance(value, (list, tuple)):
        return [p for v in value for p in paths_in(v)]
    return []


def written(function, *args):
    """For a function that returns nothing: the file it wrote (its last argument)."""
    assert function(*args) is None
    return args[-1]


def regrouped(w):
    return t7.process_file(w("caf?.srt", SRT))[2]


def polished_srt(w, monkeypatch):
    monkeypatch.setattr(sp, "nlp", pipeline(bars=False))
    return sp.process_srt_file(queue.Queue(), w("caf?.srt", SRT), "caf" + ESCAPED + "_p.srt")


def polished_text(w, monkeypatch):
    monkeypatch.setattr(sp, "nlp", pipeline(bars=False))
    return sp.process_text_file(w("caf?.txt", "hello there. how are you"), "caf" + ESCAPED + "_NR.txt")


READERS = {
    "pairsheet parse_srt": lambda w: t3.parse_srt(w("caf?.srt", SRT_JA))[0]["Text"],
    "pairsheet parse_vtt": lambda w: t3.parse_vtt(w("caf?.vtt", VTT_JA))[0]["Text"],
    "kuten parse_vtt_file": lambda w: t8.parse_vtt_file(w("caf?.vtt", VTT_JA))[0]["text"],
}


@pytest.mark.parametrize("read", READERS.values(), ids=READERS.keys())
def test_a_reader_reads_a_file_whose_name_is_not_utf8(named, read):
    assert read(named).strip() == "こんにちは。"


CALLS = {
    "pairsheet workbook": lambda w, _: t3.create_excel_from_srt(english_path=w("caf?.srt", SRT), tail=""),
    "pair workbook": lambda w, _: t3.create_excel_from_srt(w("caf?.srt", SRT), w("caf?_ja.srt", SRT_JA)),
    "regroup process_file": lambda w, _: t7.process_file(w("caf?.srt", SRT)),
    "regroup vtt_translate": lambda w, _: t7.vtt_translate(w("caf?.srt", SRT), SRT_JA, regrouped(w)),
    "regroup create_excel": lambda w, _: t7.create_excel(regrouped(w), w("caf?_ja.srt", SRT_JA)),
    "kuten save_vtt_file": lambda w, _: written(
        t8.save_vtt_file, t8.parse_vtt_file(w("a.vtt", VTT_JA)), w("caf?.vtt", "")
    ),
    "kuten split_srt_file": lambda w, _: written(t8.split_srt_file, w("caf?.srt", SRT_JA), w("caf?_sp.srt", "")),
    "kuten process_files": lambda w, _: t8.process_files([w("caf?_ja.srt", SRT_JA)]),
    "kuten process_and_display": lambda w, _: t8.process_and_display([w("caf?.srt", SRT_JA), w("caf?.vtt", VTT_JA)]),
    "office excel_to_srt": lambda w, _: t5.excel_to_srt(w("caf?_srt.xlsx", workbook), w("caf?.srt", "")),
    "office excel_to_vtt": lambda w, _: t5.excel_to_vtt(w("caf?_srt.xlsx", workbook), w("caf?.vtt", "")),
    "office back": lambda w, _: t5.convert_docx_to_srttxt(
        [w("caf?_srt.xlsx", workbook), w("caf?_txtr.docx", document)]
    ),
    "office forward": lambda w, _: t5.process_doc_files([w("caf?.srt", SRT), w("caf?_NR.txt", "Hello.")]),
    "office workbook": lambda w, _: t5.create_excel_from_srt_c(t5.parse_srt_c(SRT), "caf" + ESCAPED + "_srt.xlsx"),
    "scribe workbook": lambda w, _: t1.create_excel_from_srt_c(SRT, "caf" + ESCAPED),
    "polish srt": polished_srt,
    "polish text": polished_text,
    "help 1 generate": lambda w, _: t2.create_translate_files("", SRT_JA, "", "", ["srt"], regrouped(w)),
    "help 2 display": lambda w, _: t4.display_file_content(w("caf?.srt", SRT)),
    "help 2 translate": lambda w, _: t4.translate(w("caf?.srt", SRT), SRT_JA),
    "revival": lambda w, _: jr.run_spacy([w("caf?.json", WORDS)], [w("caf?.srt", SRT)]),
    "restore": lambda w, _: jr.run_spacy2([w("caf?.json", WORDS), w("caf?.srt", SRT)]),
}


@pytest.mark.parametrize("call", CALLS.values(), ids=CALLS.keys())
def test_a_name_that_is_not_utf8_works_as_open_takes_it(named, monkeypatch, call):
    result = call(named, monkeypatch)
    assert result is not None
    paths = paths_in(result)
    # the files written are named after the input (an archive has a name of its own)
    assert [p for p in paths if ESCAPED in os.path.basename(p)]
    for path in paths:
        with open(path, "rb") as f:
            assert f.read()


def test_an_upload_whose_name_is_not_utf8_lands_in_the_upload_folder(named, tmp_path):
    update = ui_builder.upload_and_save_files([named("caf?.mp3", "media")])
    assert update["value"] == "caf" + ESCAPED + ".mp3" and ui_builder.get_saved_files() == [update["value"]]
    uploads = os.path.join(str(tmp_path), "content", "drive", "My Drive", "whisper_uploads")
    with open(os.path.join(uploads, update["value"]), encoding="utf-8") as f:
        assert f.read() == "media"


@pytest.mark.parametrize(
    "call",
    [
        lambda w: t8.process_files([w("caf?_ja.srt", SRT_JA)]),
        lambda w: t7.process_file(w("caf?.srt", SRT))[1],
        lambda w: t5.process_doc_files([w("caf?.srt", SRT)]),
    ],
    ids=["caption split", "regrouping", "office forward"],
)
def test_the_written_files_carry_the_name_and_the_content(named, call):
    written = call(named)
    names = [os.path.basename(p) for p in written]
    assert all(n.startswith("caf" + ESCAPED) for n in names), names
    first = written[0]
    if first.endswith(".xlsx"):
        sheet = openpyxl.load_workbook(first).active
        assert sheet.cell(2, 4).value.strip() == "Hello there."
    else:
        with open(first, encoding="utf-8") as f:
            assert "--> " in f.read()


def test_an_archive_of_such_names_is_readable(named):
    import zipfile

    written = t8.process_and_display([named("caf?.srt", SRT_JA), named("caf?.vtt", VTT_JA)])
    assert os.path.basename(written[-1]) == "splitted_files.zip"
    with zipfile.ZipFile(written[-1]) as z:
        # stored under the name's own bytes (no UTF-8 flag), which a reader shows as code page 437
        assert [i.filename for i in z.infolist()] == [
            b"caf\xe9_sp_ja.srt".decode("cp437"),
            b"caf\xe9_sp_ja.vtt".decode("cp437"),
        ]
        assert "今日" not in z.read(z.infolist()[0]).decode("utf-8")
        assert "こんにちは。" in z.read(z.infolist()[0]).decode("utf-8")


def test_a_surrogate_open_refuses_is_refused_the_same_way(named):
    # U+D800 is no escaped byte: open() itself cannot encode it
    with pytest.raises(UnicodeEncodeError):
        open("\ud800.srt")
    with pytest.raises(UnicodeEncodeError):
        t3.parse_srt("\ud800.srt")


def test_the_forward_ending_is_read_beside_such_a_byte(named):
    # "_NR.txt" must end the name: a byte that is not UTF-8 never stands for its "_"
    assert t5.process_doc_files([named("caf?NR.txt", "Hello.")]) == []
    written = t5.process_doc_files([named("caf?_NR.txt", "Hello.")])
    assert [os.path.basename(p) for p in written] == ["caf" + ESCAPED + "_txtnr.docx"]
