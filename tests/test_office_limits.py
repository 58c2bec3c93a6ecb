"""Every file the application writes comes back through the back conversion,
also as a spreadsheet program saves it again; a file past the back
conversion's limits is refused naming the limit, and a file the forward
conversion would write past them is named at once."""

import io
import zipfile

import openpyxl
import pytest

from tab5 import office_ops as o

MAIN = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
SST_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"
SST_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings"
REFUSED = "は、この変換で読める大きさの上限を超えるため、読み込みませんでした（"


def clock(ms):
    return f"{ms // 3600000:02d}:{ms // 60000 % 60:02d}:{ms // 1000 % 60:02d},{ms % 1000:03d}"


def cue_blocks(path):
    with open(path, encoding="utf-8") as f:
        return f.read().split("\n\n")[:-1]


def test_a_workbook_of_the_forward_conversion_past_50000_cues_comes_back(tmp_path, tmp_root, page_warnings):
    n = 51_000
    cues = [
        {"ID": i, "Start": clock(i * 2000), "End": clock(i * 2000 + 1500), "Text": f"Cue {i}."} for i in range(1, n + 1)
    ]
    path, _ = o.create_excel_from_srt_c(cues, str(tmp_path / "long_srt.xlsx"))
    [written] = o.convert_docx_to_srttxt([path])
    blocks = cue_blocks(written)
    assert len(blocks) == n and blocks[-1] == f"{n}\n{clock(n * 2000)} --> {clock(n * 2000 + 1500)}\nCue {n}."
    assert page_warnings == []


def workbook_parts(sheet_xml, strings_xml):
    """A workbook made by openpyxl with its sheet replaced and a shared-string part added."""
    wb = openpyxl.Workbook()
    wb.active.title = "Subtitles"
    buf = io.BytesIO()
    wb.save(buf)
    with zipfile.ZipFile(buf) as z:
        parts = {name: z.read(name) for name in z.namelist()}
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(
        b"</Types>", f'<Override PartName="/xl/sharedStrings.xml" ContentType="{SST_TYPE}"/></Types>'.encode()
    )
    parts["xl/_rels/workbook.xml.rels"] = parts["xl/_rels/workbook.xml.rels"].replace(
        b"</Relationships>",
        f'<Relationship Id="rIdS" Type="{SST_REL}" Target="sharedStrings.xml"/></Relationships>'.encode(),
    )
    parts["xl/worksheets/sheet1.xml"] = sheet_xml.encode()
    parts["xl/sharedStrings.xml"] = strings_xml.encode()
    return parts


def save_parts(path, parts):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)
    return str(path)


def rich(text_runs):
    """A shared string as LibreOffice saves it: each run with its full set of properties."""
    props = (
        '<rPr><sz val="11"/><color rgb="FF000000"/><rFont val="Noto Sans CJK JP"/><family val="2"/>'
        '<charset val="128"/></rPr>'
    )
    return "<si>" + "".join(f'<r>{props}<t xml:space="preserve">{t}</t></r>' for t in text_runs) + "</si>"


def test_a_workbook_saved_again_by_libreoffice_comes_back(tmp_path, tmp_root, page_warnings):
    # 34,000 cues of rich runs: some 34 elements a cue in the shared strings
    n = 34_000
    titles = ("ID", "Start", "End", "English Subtitle")
    strings = [f"<si><t>{t}</t></si>" for t in titles]
    rows = ['<row r="1">' + "".join(f'<c r="{c}1" t="s"><v>{k}</v></c>' for k, c in enumerate("ABCD")) + "</row>"]
    for i in range(1, n + 1):
        k = len(strings)
        strings += [f"<si><t>{clock(i * 2000)}</t></si>", f"<si><t>{clock(i * 2000 + 1500)}</t></si>"]
        strings.append(rich(["一つ", "目の", "字幕", f"です{i}。"]))
        r = i + 1
        rows.append(
            f'<row r="{r}"><c r="A{r}" s="0" t="n"><v>{i}</v></c><c r="B{r}" t="s"><v>{k}</v></c>'
            f'<c r="C{r}" t="s"><v>{k + 1}</v></c><c r="D{r}" t="s"><v>{k + 2}</v></c></row>'
        )
    sheet = f"<worksheet {MAIN}><sheetData>{''.join(rows)}</sheetData></worksheet>"
    sst = f'<sst {MAIN} count="{len(strings)}" uniqueCount="{len(strings)}">{"".join(strings)}</sst>'
    [written] = o.convert_docx_to_srttxt([save_parts(tmp_path / "saved_again_srt.xlsx", workbook_parts(sheet, sst))])
    blocks = cue_blocks(written)
    assert len(blocks) == n and blocks[-1].endswith(f"\n一つ目の字幕です{n}。")
    assert page_warnings == []


@pytest.mark.parametrize(
    "inside, told_ja, told_en",
    [
        (
            f'<c r="E2" x="{"a" * (1 << 20)}"/>',
            "に 1 MB を超えるタグがあります",
            "a tag, comment or instruction longer than 1 MB",
        ),
        (
            f"<!--{'a' * (1 << 20)}-->",
            "に 1 MB を超えるタグがあります",
            "a tag, comment or instruction longer than 1 MB",
        ),
    ],
    ids=["attribute", "comment"],
)
def test_a_tag_past_the_limit_is_refused_naming_the_limit(tmp_path, tmp_root, page_warnings, inside, told_ja, told_en):
    sheet = (
        f'<worksheet {MAIN}><sheetData><row r="2"><c r="A2"><v>1</v></c><c r="B2" t="s"><v>0</v></c>'
        f'<c r="C2" t="s"><v>1</v></c><c r="D2" t="s"><v>2</v></c>{inside}</row></sheetData></worksheet>'
    )
    sst = f"<sst {MAIN}><si><t>00:00:01,000</t></si><si><t>00:00:02,000</t></si><si><t>字幕。</t></si></sst>"
    path = save_parts(tmp_path / "tag_srt.xlsx", workbook_parts(sheet, sst))
    assert o.convert_docx_to_srttxt([path]) == []
    [message] = page_warnings
    part = "xl/worksheets/sheet1.xml"
    assert f"「tag_srt.xlsx」{REFUSED}中の「{part}」{told_ja}）" in message
    assert (
        f"tag_srt.xlsx was not read: it goes past a limit of what this conversion reads (its part {part} holds "
        in message
    )
    assert told_en in message and "wrong" not in message and "right file" not in message


def test_a_text_document_with_a_line_past_what_word_files_hold_in_one_piece_comes_back(
    tmp_path, tmp_root, page_warnings
):
    line = "A long line of a transcript without a break. " * 250_000  # 11 MB
    source = tmp_path / "talk_NR.txt"
    source.write_text(line, encoding="utf-8")
    [document] = o.process_doc_files([str(source)])
    [text] = o.convert_docx_to_srttxt([document])
    with open(text, encoding="utf-8") as f:
        assert f.read() == line
    assert page_warnings == []


def test_a_text_document_past_the_limits_is_named_when_it_is_written(tmp_path, tmp_root, page_warnings):
    source = tmp_path / "lines_R.txt"
    source.write_text("a\n" * 600_000, encoding="utf-8")  # a line break and a text each line: 1,200,000 elements
    [document] = o.process_doc_files([str(source)])
    with zipfile.ZipFile(document) as z:  # written all the same
        assert z.read("word/document.xml").count(b"<w:br/>") == 600_000
    [message] = page_warnings
    assert message.startswith(
        "「lines_txtr.docx」は、翻訳したあと「Word/Excel↔SRT/VTT/TXT」で元の形式に戻せる大きさの上限を超えています"
        "（中の「word/document.xml」の要素が 1,000,000 個を超えます）。"
    )
    assert "(lines_txtr.docx goes past a limit of what the back conversion" in message
