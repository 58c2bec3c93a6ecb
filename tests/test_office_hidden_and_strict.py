"""Word's hidden text is no part of a translated document's text, and a file
saved as Strict Open XML is refused with a message that asks for the ordinary
form, naming the file."""

import zipfile

import docx
import openpyxl
import pytest
from docx.oxml import parse_xml
from docx.oxml.ns import nsdecls

from tab5 import office_ops as o


def convert(path):
    [written] = o.convert_docx_to_srttxt([path])
    with open(written, encoding="utf-8") as f:
        return f.read()


def test_hidden_runs_and_paragraph_marks_are_left_out(tmp_path, tmp_root, page_warnings):
    document = docx.Document()
    p = document.add_paragraph("見える文。")
    p.add_run("隠し文字。").font.hidden = True
    p.add_run("続き。").font.hidden = False  # w:vanish w:val="0": shown
    # a paragraph whose mark is hidden joins the next one, as Word shows it
    document.add_paragraph("前半")._p.get_or_add_pPr().append(parse_xml(f"<w:rPr {nsdecls('w')}><w:vanish/></w:rPr>"))
    document.add_paragraph("後半。")
    path = tmp_path / "talk_txtr.docx"
    document.save(path)
    assert convert(str(path)) == "見える文。続き。\n前半後半。"
    assert page_warnings == []


STRICT = {
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main": "http://purl.oclc.org/ooxml/spreadsheetml/main",
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main": "http://purl.oclc.org/ooxml/wordprocessingml/main",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships": (
        "http://purl.oclc.org/ooxml/officeDocument/relationships"
    ),
}


def strict(path):
    """The file at `path` in the Strict Open XML form: its namespaces and relationship types under purl.oclc.org."""
    with zipfile.ZipFile(path) as z:
        parts = {name: z.read(name) for name in z.namelist()}
    with zipfile.ZipFile(path, "w") as z:
        for name, data in parts.items():
            for ordinary, strict_form in STRICT.items():
                data = data.replace(ordinary.encode(), strict_form.encode())
            z.writestr(name, data)
    return str(path)


def strict_workbook(tmp_path):
    wb = openpyxl.Workbook()
    wb.active.append(("ID", "Start", "End", "English Subtitle"))
    wb.active.append((1, "00:00:01,000", "00:00:02,000", "一つ目。"))
    wb.save(tmp_path / "talk_srt.xlsx")
    return strict(tmp_path / "talk_srt.xlsx"), "talk_srt.xlsx", ".xlsx"


def strict_document(tmp_path):
    document = docx.Document()
    document.add_paragraph("一つ目。")
    document.save(tmp_path / "talk_txtr.docx")
    return strict(tmp_path / "talk_txtr.docx"), "talk_txtr.docx", ".docx"


@pytest.mark.parametrize("make", [strict_workbook, strict_document], ids=["workbook", "document"])
def test_a_strict_open_xml_file_is_asked_for_in_the_ordinary_form(tmp_path, tmp_root, page_warnings, make):
    path, name, ext = make(tmp_path)
    assert o.convert_docx_to_srttxt([path]) == []
    [message] = page_warnings
    assert f"「{name}」は Strict Open XML 形式で保存されているため読めません。" in message
    assert f"通常の {ext} 形式" in message and f"save it in the ordinary {ext} format" in message
    assert message.index("Strict Open XML 形式") < message.index("Strict Open XML, which")  # Japanese first
