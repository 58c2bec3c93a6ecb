"""Workbooks and Word documents as office programs and hostile hands write them, through the back
conversion: declarations and attribute floods are refused before a library reads them, what the
libraries cannot read is "damaged", stray values far from the cues are named and left out, and
escapes and line breaks of a cell read as the spreadsheet shows them."""

import io
import re
import zipfile

import openpyxl
import pytest
from test_office_uploads import SHEET_HEAD, SHEET_TAIL, document_bytes, repack, workbook_bytes

from tab5 import office_ops as o

DAMAGED_XLSX = (
    "「{name}」は壊れているか途中で切れているため、Excelのブック（.xlsx）として読めません。元のファイルをもう一度ダウンロードするか、"
    "表計算ソフト（Excelなど）で .xlsx 形式で保存し直してから変換してください。 ({name} is damaged or cut short, so it "
    "cannot be read as an Excel workbook (.xlsx). Download it again, or save it as .xlsx from a spreadsheet program such "
    "as Excel, then convert it again.)"
)
DAMAGED_DOCX = (
    "「{name}」は壊れているか途中で切れているため、Word文書（.docx）として読めません。元のファイルをもう一度ダウンロードするか、"
    "ワープロソフト（Wordなど）で .docx 形式で保存し直してから変換してください。 ({name} is damaged or cut short, so it "
    "cannot be read as a Word document (.docx). Download it again, or save it as .docx from a word processor such as "
    "Word, then convert it again.)"
)
SST = b'<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'


def with_part(path, original, part, data):
    """`original` with `part` replaced by (or added as) `data`; its path, or its bytes when `path` is a BytesIO."""
    with zipfile.ZipFile(io.BytesIO(original)) as zin, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for info in zin.infolist():
            if info.filename != part:
                z.writestr(info.filename, zin.read(info.filename))
        z.writestr(part, data)
    return path.getvalue() if isinstance(path, io.BytesIO) else str(path)


def part_of(original, part):
    return zipfile.ZipFile(io.BytesIO(original)).read(part)


def document_with_body(path, body):
    xml = part_of(document_bytes(), "word/document.xml")
    head = xml.split(b"<w:body>")[0]
    return with_part(path, document_bytes(), "word/document.xml", head + b"<w:body>" + body + b"</w:body></w:document>")


def one_failure(page_warnings, name):
    [message] = page_warnings
    prefix = f"An error occurred while processing {name}: "
    assert message.startswith(prefix), message
    return message.removeprefix(prefix)


# ------------------------------------------------------------ declarations, attributes, damage

ENTITY_HEAD = b'<?xml version="1.0"?><!DOCTYPE sst [<!ENTITY a "' + b"x" * 1000 + b'">]>' + SST + b"<si><t>"
DECLARES = "」には宣言（<!DOCTYPE や <!ENTITY）があります。Officeはこれを書かないため、読み込みませんでした。"


@pytest.mark.parametrize(
    "name, make, told",
    [
        # an entity used two million times (an 11 KB file took 225 s and 3.6 GB)
        (
            "entity_srt.xlsx",
            lambda p: repack(
                p,
                open(strings_workbook(p, ["<t>x</t>"]), "rb").read(),
                "xl/sharedStrings.xml",
                ENTITY_HEAD,
                b"&a;",
                2_000_000,
                b"</t></si></sst>",
            ),
            "「entity_srt.xlsx」の中の「xl/sharedStrings.xml" + DECLARES,
        ),
        (
            "doctype_txtr.docx",
            lambda p: with_part(
                p,
                document_bytes(),
                "word/document.xml",
                b'<!DOCTYPE w:document SYSTEM "file:///etc/passwd">'
                + part_of(document_bytes(), "word/document.xml").split(b"?>", 1)[1],
            ),
            "「doctype_txtr.docx」の中の「word/document.xml" + DECLARES,
        ),
        # 60 MB of attributes in a 3 MB file took the server to 6.5 GB
        (
            "attributes_txtr.docx",
            lambda p: document_attributes(p, 3_000_000),
            "「attributes_txtr.docx」は、この変換で読める大きさの上限を超えるため、読み込みませんでした（"
            "中の「word/document.xml」の属性が "
            "1,000,000 個を超えます）",
        ),
        # a text past what python-docx's parser takes (10,000,000 bytes) is named by the limit
        (
            "huge_text_txtr.docx",
            lambda p: document_with_body(p, b"<w:p><w:r><w:t>" + b"x" * (11 << 20) + b"</w:t></w:r></w:p>"),
            "「huge_text_txtr.docx」は、この変換で読める大きさの上限を超えるため、読み込みませんでした（"
            "中の「word/document.xml」に 8 MB を超える一続きの文字があります）",
        ),
        # markup hidden in another encoding than Office's UTF-8
        ("utf16_txtr.docx", lambda p: recoded_document(p, "utf-16"), DAMAGED_DOCX),
        ("utf7_txtr.docx", lambda p: recoded_document(p, "utf-7"), DAMAGED_DOCX),
        # what the libraries trip over in a file that passes the check is damage, without their words
        ("deep_txtr.docx", lambda p: document_with_body(p, b"<w:p>" * 300 + b"</w:p>" * 300), DAMAGED_DOCX),
        ("null_txtr.docx", lambda p: document_relation(p, "NULL"), DAMAGED_DOCX),
        ("passwd_txtr.docx", lambda p: document_relation(p, "../../../../etc/passwd"), DAMAGED_DOCX),
        ("nosheet_srt.xlsx", lambda p: workbook_sheet_target(p, "worksheets/missing.xml"), DAMAGED_XLSX),
        ("passwd_srt.xlsx", lambda p: workbook_sheet_target(p, "../../../../etc/passwd"), DAMAGED_XLSX),
    ],
    ids=lambda v: v if isinstance(v, str) and "." in v and len(v) < 30 else "",
)
def test_hostile_and_damaged_files_are_refused_by_name(tmp_path, tmp_root, page_warnings, name, make, told):
    path = make(tmp_path / name)
    assert o.convert_docx_to_srttxt([path]) == []
    message = one_failure(page_warnings, name)
    assert message.startswith(told.format(name=name)), message
    assert "passwd" not in message.replace(name, "") and "NULL" not in message.replace(name, "")
    assert str(tmp_path) not in message


def recoded_document(path, encoding):
    """A Word document whose document.xml declares an entity and is written in `encoding`."""
    xml = part_of(document_bytes(), "word/document.xml").decode("utf-8").split("?>", 1)[1]
    xml = f'<?xml version="1.0" encoding="{encoding}"?><!DOCTYPE w:document [<!ENTITY a "x">]>' + xml
    return with_part(path, document_bytes(), "word/document.xml", xml.encode(encoding))


def document_attributes(path, count):
    xml = part_of(document_bytes(), "word/document.xml")
    head, tail = xml.split(b"<w:body>")
    unit = b'<w:p w:rsidR="00A1B2C3" w:rsidRDefault="00A1B2C3" w:rsidP="00A1B2C3" w:x="1"/>'
    return repack(path, document_bytes(), "word/document.xml", head + b"<w:body>", unit, count // 4, tail)


def document_relation(path, target):
    """A Word document whose header relationship leads to `target`."""
    rels = part_of(document_bytes(), "word/_rels/document.xml.rels")
    extra = (
        '<Relationship Id="rIdX" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/header" '
        f'Target="{target}"/></Relationships>'
    ).encode()
    return with_part(path, document_bytes(), "word/_rels/document.xml.rels", rels.replace(b"</Relationships>", extra))


def workbook_sheet_target(path, target):
    rels = part_of(workbook_bytes(), "xl/_rels/workbook.xml.rels")
    rels = re.sub(rb'Target="[^"]*sheet1.xml"', f'Target="{target}"'.encode(), rels)
    return with_part(path, workbook_bytes(), "xl/_rels/workbook.xml.rels", rels)


# ------------------------------------------------------------ rows that hold something


def cues_workbook(path, count=100):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Subtitles"
    ws.append(("ID", "Start", "End", "English Subtitle"))
    for n in range(1, count + 1):
        ws.append((n, f"00:{n // 60:02d}:{n % 60:02d},000", f"00:{n // 60:02d}:{n % 60:02d},500", f"字幕{n}。"))
    return wb, ws


@pytest.mark.parametrize(
    "stray, told",
    [
        ((1048576, 16384, 5), "XFD1048576「5」"),
        ((1048576, 4, "はみ出し"), "D1048576「はみ出し」"),
        ((2, 200, "メモ"), "GR2「メモ」"),
        (None, None),  # an empty formatted row at the sheet's end
    ],
)
def test_a_stray_value_far_from_the_cues_is_named_and_left_out(tmp_path, tmp_root, page_warnings, stray, told):
    wb, ws = cues_workbook(tmp_path)
    if stray:
        ws.cell(*stray)
    else:
        ws.row_dimensions[1048576].height = 30
        ws.cell(1048576, 1).style = "Good"
    path = tmp_path / "talk_srt.xlsx"
    wb.save(path)
    [out] = o.convert_docx_to_srttxt([str(path)])
    with open(out, encoding="utf-8") as f:
        text = f.read()
    assert text.count(" --> ") == 100 and text.endswith("100\n00:01:40,000 --> 00:01:40,500\n字幕100。\n\n")
    if told is None:
        assert page_warnings == []
        return
    [shown] = page_warnings
    assert shown.startswith(f"「talk_srt.xlsx」のシート「Subtitles」の {told}は、ほかの値から遠く離れたセル"), shown


# ------------------------------------------------------------ what a cell shows


def strings_workbook(path, texts):
    """A workbook of one cue per text whose text cells are shared strings: `texts` as raw XML of <si> contents."""
    cells = "".join(
        f'<row r="{n}"><c r="A{n}"><v>{n}</v></c><c r="B{n}" t="inlineStr"><is><t>00:00:{n:02d},000</t></is></c>'
        f'<c r="C{n}" t="inlineStr"><is><t>00:00:{n:02d},500</t></is></c><c r="D{n}" t="s"><v>{n - 1}</v></c></row>'
        for n in range(1, len(texts) + 1)
    )
    data = with_part(
        io.BytesIO(), workbook_bytes(), "xl/worksheets/sheet1.xml", SHEET_HEAD + cells.encode() + SHEET_TAIL
    )
    types = part_of(data, "[Content_Types].xml").replace(
        b"</Types>",
        b'<Override PartName="/xl/sharedStrings.xml" '
        b'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>',
    )
    rels = part_of(data, "xl/_rels/workbook.xml.rels").replace(
        b"</Relationships>",
        b'<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
        b'sharedStrings" Target="sharedStrings.xml"/></Relationships>',
    )
    data = with_part(io.BytesIO(), data, "[Content_Types].xml", types)
    data = with_part(io.BytesIO(), data, "xl/_rels/workbook.xml.rels", rels)
    sst = SST + "".join(f"<si>{t}</si>" for t in texts).encode() + b"</sst>"
    return with_part(path, data, "xl/sharedStrings.xml", sst)


@pytest.mark.parametrize(
    "raw, lines",
    [
        # Excel's escape of a carriage return before its line feed, LibreOffice's vertical tab
        ("<t>一週間ずっと雨でしたが、_x000D_\n晴れました。</t>", ["一週間ずっと雨でしたが、", "晴れました。"]),
        ("<t>暑く_x000b_なりますか？</t>", ["暑く", "なりますか？"]),
        ("<t>_x005F_x000D_ は文字どおり</t>", ["_x000D_ は文字どおり"]),
        ("<t>_x0041__xD83D__xDE00_</t>", ["A\U0001f600"]),
        # the readings (furigana) a Japanese Excel keeps beside the text
        (
            '<t>東京</t><rPh sb="0" eb="2"><t>トウキョウ</t></rPh><phoneticPr fontId="1"/>',
            ["東京"],
        ),
        (
            '<r><t>今日は</t></r><r><rPr><b/></rPr><t xml:space="preserve">晴れ &amp; 暑い</t></r>',
            ["今日は晴れ & 暑い"],
        ),
    ],
)
def test_a_cell_reads_as_the_spreadsheet_shows_it(tmp_path, tmp_root, page_warnings, raw, lines):
    [out] = o.convert_docx_to_srttxt([strings_workbook(tmp_path / "talk_srt.xlsx", [raw])])
    with open(out, encoding="utf-8") as f:
        assert f.read() == "1\n00:00:01,000 --> 00:00:01,500\n" + "\n".join(lines) + "\n\n"
    assert page_warnings == []


# ------------------------------------------------------------ names


@pytest.mark.parametrize(
    "name, suggested",
    [
        ("talk_srt_ja.xlsx", "talk_srt.xlsx"),
        ("talk_srt - コピー.xlsx", "talk_srt.xlsx"),
        ("talk_srt (2).xlsx", "talk_srt.xlsx"),
        ("talk_srt（1）.xlsx", "talk_srt.xlsx"),
        ("talk_txtr_ja.docx", "talk_txtr.docx"),
        ("notes.xlsx", None),
    ],
)
def test_an_unrecognised_name_is_told_what_to_become(tmp_path, tmp_root, page_warnings, name, suggested):
    path = tmp_path / name
    path.write_bytes(workbook_bytes())
    assert o.convert_docx_to_srttxt([str(path)]) == []
    [shown] = page_warnings
    assert shown.startswith(
        f"「{name}」は名前の末尾から何のファイルか分からないため、変換しませんでした。変換するのは、名前の末尾が "
        "_srt.xlsx、_vtt.xlsx、_txtnr.docx、_txtr.docx のファイル"
    )
    if suggested:
        assert f"名前を「{suggested}」に変えてから、もう一度変換してください。" in shown
        assert f"Rename it {suggested} and convert it again.)" in shown
    assert shown.endswith("Skipping file with unrecognized pattern: " + name.rsplit(".", 1)[0])
    assert str(tmp_path) not in shown


def test_a_drawing_that_declares_its_document_type_is_no_declaration_of_the_document(tmp_path, tmp_root):
    # an SVG image (as Word keeps one) is handed on as bytes, never parsed
    svg = b'<?xml version="1.0"?><!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "x.dtd"><svg/>'
    data = with_part(io.BytesIO(), document_bytes(), "word/media/image1.svg", svg)
    types = part_of(data, "[Content_Types].xml").replace(
        b"</Types>", b'<Default Extension="svg" ContentType="image/svg+xml"/></Types>'
    )
    path = with_part(tmp_path / "talk_txtr.docx", data, "[Content_Types].xml", types)
    [out] = o.convert_docx_to_srttxt([path])
    with open(out, encoding="utf-8") as f:
        assert f.read() == "こんにちは。"


def test_a_text_that_spells_an_escape_comes_back_as_it_is(tmp_path, tmp_root):
    source = tmp_path / "talk.srt"
    source.write_text("1\n00:00:01,000 --> 00:00:02,000\nA _x000D_ B _x005F_ C\n", encoding="utf-8")
    [workbook] = o.process_doc_files([str(source)])
    [back] = o.convert_docx_to_srttxt([workbook])
    with open(back, encoding="utf-8") as f:
        assert f.read() == "1\n00:00:01,000 --> 00:00:02,000\nA _x000D_ B _x005F_ C\n\n"
