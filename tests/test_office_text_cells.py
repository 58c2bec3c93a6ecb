"""Subtitle text in workbook cells and Word paragraphs is kept as text: a text
that begins with "=" is no formula, one that spells a spreadsheet error is no
error, and characters XML cannot hold are left out instead of failing the file."""

import docx
import openpyxl
import pandas as pd
import pytest

import tab1.scribe_ops as t1
import tab3.pairsheet_ops as t3
import tab5.office_ops as t5

# (cue text, as the sheet and the document hold it)
TEXTS = [
    ("= Chapter Two =", "= Chapter Two ="),
    ("=> next slide", "=> next slide"),
    ("=SUM(1,2)", "=SUM(1,2)"),
    ("ring\x07 the\x1b bell\tnow\ufffe", "ring the bell\tnow"),
    # texts that spell a spreadsheet error are no error cells
    *((error, error) for error in ("#N/A", "#VALUE!", "#REF!", "#DIV/0!", "#NAME?", "#NUM!", "#NULL!")),
]


def srt(texts):
    return "".join(f"{i}\n00:00:{i:02d},000 --> 00:00:{i:02d},500\n{t}\n\n" for i, t in enumerate(texts, 1))


def write_scribe(tmp_path, texts):
    return t1.create_excel_from_srt_c(srt_content=srt(texts), input_file_name="talk")


def write_office(tmp_path, texts):
    cues = [{"ID": i, "Start": "00:00:01,000", "End": "00:00:02,000", "Text": t} for i, t in enumerate(texts, 1)]
    return t5.create_excel_from_srt_c(cues, str(tmp_path / "talk_srt.xlsx"))


def write_pairsheet(tmp_path, texts):
    source = tmp_path / "talk_ja.srt"
    source.write_text(srt(texts), encoding="utf-8")
    return t3.create_excel_from_srt(japanese_path=str(source))


@pytest.fixture
def work(tmp_path, tmp_root, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "replacements.csv").write_text("find,replace\n", encoding="utf-8")
    return tmp_path


@pytest.mark.parametrize(
    "write", [write_scribe, write_office, write_pairsheet], ids=["transcription", "office", "pair workbook"]
)
def test_workbook_cells_hold_the_text(work, write):
    path, df = write(work, [t for t, _ in TEXTS])
    expected = [kept for _, kept in TEXTS]
    # (the pair workbook's reader leaves blanks after a cue's text)
    cells = [row[3] for row in openpyxl.load_workbook(path)["Subtitles"].iter_rows(min_row=2)]
    assert [(c.data_type, c.value.rstrip(" ")) for c in cells] == [("s", t) for t in expected]
    assert [t.rstrip(" ") for t in pd.read_excel(path, na_filter=False).iloc[:, 3]] == expected
    assert df.iloc[:, 3].tolist() == [c.value for c in cells]  # the table returned is the one written


def test_text_comes_back_unchanged_from_a_translated_workbook(work):
    source = work / "talk.srt"
    source.write_text(srt([t for t, _ in TEXTS]), encoding="utf-8")
    [workbook] = t5.process_doc_files([str(source)])
    cells = [row[3] for row in openpyxl.load_workbook(workbook)["Subtitles"].iter_rows(min_row=2)]
    assert [(c.data_type, c.value) for c in cells] == [("s", kept) for _, kept in TEXTS]
    [subtitles] = t5.convert_docx_to_srttxt([workbook])
    with open(subtitles, encoding="utf-8") as f:
        assert [block.split("\n")[2] for block in f.read().split("\n\n")[:-1]] == [kept for _, kept in TEXTS]


def test_word_document_paragraph_holds_the_text(work):
    source = work / "talk_NR.txt"
    # (a NUL makes the file no UTF-8 text: see the tests of the roads)
    source.write_text("=SUM(1,2) ring\x07 the\x0c bell\tnow\nnext line", encoding="utf-8")
    [document] = t5.process_doc_files([str(source)])
    assert [p.text for p in docx.Document(document).paragraphs] == ["=SUM(1,2) ring the bell\tnow\nnext line"]
