"""Translated workbooks and Word documents in the shapes that spreadsheets,
word processors and translation services give back, converted to Japanese
subtitles and texts: every text of the input stands in the file written or is
named, with where it stands, in the warning on the page."""

import datetime as dt
import os
import re

import docx
import openpyxl
import pytest
import srt
from docx.oxml import parse_xml
from hypothesis import HealthCheck, given, settings, strategies as st

from tab5 import office_ops as o

TITLES = ("ID", "Start", "End", "English Subtitle")
PAIR_TITLES = (*TITLES, "Japanese Subtitle")
A = (1, "00:00:01,000", "00:00:02,000", "一つ目。")
B = (2, "00:00:03,000", "00:00:04,000", "二つ目。")
BLOCKS = "1\n00:00:01,000 --> 00:00:02,000\n一つ目。\n\n2\n00:00:03,000 --> 00:00:04,000\n二つ目。\n\n"


def book(path, sheets, iso_dates=False):
    """A workbook of (sheet name, rows) in order; a row item (value, number format) sets the cell's format."""
    wb = openpyxl.Workbook()
    wb.iso_dates = iso_dates  # date-times written as ISO texts, as some writers keep them
    wb.remove(wb.active)
    for name, rows in sheets:
        ws = wb.create_sheet(name)
        for r, row in enumerate(rows, 1):
            for c, item in enumerate(row, 1):
                value, fmt = item if isinstance(item, tuple) else (item, None)
                cell = ws.cell(r, c, value)
                if fmt:
                    cell.number_format = fmt
    path.parent.mkdir(parents=True, exist_ok=True)
    wb.save(path)
    return str(path)


def read(path):
    with open(path, encoding="utf-8", newline="") as f:
        return f.read()


def convert(path):
    """The back conversion of one upload: the written text, or None when nothing was written."""
    result = o.convert_docx_to_srttxt([path])
    assert len(result) <= 1
    return read(result[0]) if result else None


# ------------------------------------------------------------ which sheet is read


@pytest.mark.parametrize(
    "sheets, unread",
    [
        ([("Notes", [("訳注: 敬語は使わない",)]), ("Subtitles", [TITLES, A, B])], "シート「Notes」の1件"),
        ([("Sheet1", []), ("Sheet2", [TITLES, A, B])], None),
        ([("Notes", [("メモ", "本文")]), ("Data", [A, B])], "シート「Notes」の2件"),
        # the named sheet wins over an earlier one with times; the other is named
        ([("Copy", [A]), ("Subtitles", [TITLES, A, B])], "シート「Copy」の4件"),
        # a "Subtitles" sheet without times does not hide the sheet that has them
        ([("Subtitles", [TITLES]), ("Sheet2", [A, B])], "シート「Subtitles」の4件"),
    ],
)
def test_the_sheet_with_the_subtitle_rows_is_read(tmp_path, tmp_root, page_warnings, sheets, unread):
    assert convert(book(tmp_path / "talk_srt.xlsx", sheets)) == BLOCKS
    if unread is None:
        assert page_warnings == []
    else:
        [message] = page_warnings
        assert message.startswith("「talk_srt.xlsx」の" + unread) and "(talk_srt.xlsx: " in message


@pytest.mark.parametrize(
    "sheets",
    [
        [("Notes", [("メモだけ",)])],
        [("Sheet1", []), ("Notes", [TITLES, ("1", "そのうち", "あとで", "訳")])],
        [("Subtitles", [TITLES])],
    ],
)
def test_a_workbook_without_subtitle_rows_is_named_and_gives_nothing(tmp_path, tmp_root, page_warnings, sheets):
    assert convert(book(tmp_path / "talk_srt.xlsx", sheets)) is None
    [message] = page_warnings
    assert message.startswith("An error occurred while processing talk_srt.xlsx: 「talk_srt.xlsx」には")
    assert "(No sheet of talk_srt.xlsx has a row whose start and end times can be read" in message
    assert [f for d in os.listdir(tmp_root) for f in os.listdir(tmp_root / d)] == []


# ------------------------------------------------------------ no title row


@pytest.mark.parametrize(
    "rows, text",
    [
        ([A, B], BLOCKS),
        ([A], BLOCKS.split("\n\n")[0] + "\n\n"),
        ([(None, "00:00:01,000", "00:00:02,000", "一つ目。"), B], BLOCKS),
        # titles translated or in another language stay titles
        ([("番号", "開始", "終了", "英語字幕"), A, B], BLOCKS),
        # a first row of text only is no title: it is named, having no cue above it
        ([(None, None, None, "前書き"), A, B], BLOCKS),
    ],
)
def test_a_first_row_with_readable_times_is_a_cue(tmp_path, tmp_root, capsys, rows, text):
    assert convert(book(tmp_path / "talk_srt.xlsx", [("Subtitles", rows)])) == text
    printed = capsys.readouterr().out
    assert ("row 1 has text but no times" in printed) == (rows[0][3] == "前書き")


# ------------------------------------------------------------ time values


@pytest.mark.parametrize(
    "start, end, iso_dates, times",
    [
        (dt.time(0, 0, 1, 500000), dt.time(0, 0, 2, 250000), False, "00:00:01,500 --> 00:00:02,250"),
        (dt.time(1, 2, 3, 456700), dt.time(1, 2, 4, 499), False, "01:02:03,457 --> 01:02:04,000"),
        (
            dt.datetime(1899, 12, 30, 0, 0, 1, 500000),
            dt.datetime(1899, 12, 31, 0, 0, 2),
            True,
            "00:00:01,500 --> 00:00:02,000",
        ),
        ((1.5 / 86400, "General"), (2.2 / 86400, "General"), False, "00:00:01,500 --> 00:00:02,200"),
        ((0, "General"), (3723.004 / 86400, "0.00000"), False, "00:00:00,000 --> 01:02:03,004"),
        ((1.25 / 86400, "[h]:mm:ss.000"), (100.5 / 24, "[h]:mm:ss"), False, "00:00:01,250 --> 100:30:00,000"),
        ((1.25 / 86400, "mm:ss.0"), "00:00:02,000", False, "00:00:01,250 --> 00:00:02,000"),
    ],
)
@pytest.mark.parametrize("kind", ["srt", "vtt"])
def test_time_values_are_read_to_the_millisecond(tmp_path, tmp_root, capsys, kind, start, end, iso_dates, times):
    rows = [TITLES, (1, start, end, "時刻。"), (2, "00:01:00,000", "00:01:01,000", "次。")]
    text = convert(book(tmp_path / f"talk_{kind}.xlsx", [("Subtitles", rows)], iso_dates=iso_dates))
    header = "WEBVTT\n\n" if kind == "vtt" else ""
    if kind == "vtt":
        times = times.replace(",", ".")
    second = "00:01:00,000 --> 00:01:01,000".replace(",", "." if kind == "vtt" else ",")
    assert text == f"{header}1\n{times}\n時刻。\n\n2\n{second}\n次。\n\n"
    assert capsys.readouterr().out == ""
    if kind == "srt":
        assert [s.content for s in srt.parse(text)] == ["時刻。", "次。"]


@pytest.mark.parametrize(
    "value, shown",
    [((1.5, "General"), "1.5"), (dt.datetime(2024, 5, 1, 0, 0, 1), "2024-05-01 00:00:01"), (True, "True")],
)
def test_other_values_in_a_time_cell_are_named(tmp_path, tmp_root, capsys, value, shown):
    rows = [TITLES, A, (2, value, "00:00:04,000", "読めない。")]
    assert convert(book(tmp_path / "talk_srt.xlsx", [("Subtitles", rows)])) == BLOCKS.split("2\n")[0]
    assert f'row 3 has no readable start time ("{shown}"), its text "読めない。" is left out' in capsys.readouterr().out


# ------------------------------------------------------------ text cells that show text but read empty

SAVE_ONCE = "（表計算ソフトでブックを一度保存すると、数式の値がブックに保存されます）"
WRITTEN_EMPTY = "ため、空の字幕として書きました"


def stored_formula_values(path, values):
    """The workbook at `path` as a spreadsheet program saves it: each formula cell given its computed value."""
    import zipfile

    with zipfile.ZipFile(path) as z:
        parts = {i.filename: z.read(i.filename) for i in z.infolist()}
    sheet = parts["xl/worksheets/sheet1.xml"].decode()
    for ref, value in values.items():
        sheet = re.sub(
            rf'<c r="{ref}"([^>]*)><f>(.*?)</f><v></v>', rf'<c r="{ref}"\1 t="str"><f>\2</f><v>{value}</v>', sheet
        )
    parts["xl/worksheets/sheet1.xml"] = sheet.encode()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)


@pytest.mark.parametrize(
    "cell, told",
    [
        # a formula written by a script: no value stored until a spreadsheet program saves the workbook
        ('="二つ"&"目。"', "3行目の文は数式で、その値がブックに保存されていない" + WRITTEN_EMPTY + SAVE_ONCE),
        ("=D2", "3行目の文は数式で、その値がブックに保存されていない" + WRITTEN_EMPTY + SAVE_ONCE),
        (" ", "3行目の文は空白だけの" + WRITTEN_EMPTY),
        ("\u3000\u3000", "3行目の文は空白だけの" + WRITTEN_EMPTY),
    ],
    ids=["formula", "formula of a cell", "space", "ideographic spaces"],
)
def test_a_text_cell_that_reads_empty_is_named(tmp_path, tmp_root, page_warnings, cell, told):
    rows = [TITLES, A, (*B[:3], cell)]
    text = convert(book(tmp_path / "talk_srt.xlsx", [("Subtitles", rows)]))
    assert text == BLOCKS.replace("二つ目。\n", "")  # the cue keeps its place and times
    [message] = page_warnings
    assert message.startswith(
        "「talk_srt.xlsx」に、そのままでは使えない行がありました: " + told + "。その行を確かめてください。"
    )
    assert "(rows of talk_srt.xlsx that could not be used as they are: row 3 holds " in message


def test_a_formula_alone_on_its_row_is_named(tmp_path, tmp_root, page_warnings):
    rows = [TITLES, A, (None, None, None, '="続き。"'), B]
    assert convert(book(tmp_path / "talk_srt.xlsx", [("Subtitles", rows)])) == BLOCKS
    [message] = page_warnings
    assert "3行目の文は数式で、その値がブックに保存されていないため、字幕に入れられませんでした" + SAVE_ONCE in message
    assert "row 3 holds a formula as its text, whose value the workbook never stored, so it is not in the" in message


def test_a_formula_with_its_stored_value_is_read(tmp_path, tmp_root, page_warnings):
    path = book(
        tmp_path / "talk_srt.xlsx", [("Subtitles", [TITLES, A, (*B[:3], '="二つ"&"目。"'), (None, None, None, "=D3")])]
    )
    stored_formula_values(path, {"D3": "二つ目。", "D4": "続き。"})
    assert convert(path) == BLOCKS.replace("二つ目。", "二つ目。\n続き。")
    assert page_warnings == []


@pytest.mark.parametrize(
    "merge, rows, text, told",
    [
        # one text over two cues: it goes to the first, the second cue is empty and named
        (
            "D2:D3",
            [TITLES, A, (*B[:3], None)],
            BLOCKS.replace("二つ目。\n", ""),
            ["3行目の文のセルは結合セル（D2:D3）の一部で、文はその先頭のセルの行の字幕に入る" + WRITTEN_EMPTY],
        ),
        (
            "D2:D4",
            [TITLES, A, (*B[:3], None), (3, "00:00:05,000", "00:00:06,000", None)],
            BLOCKS.replace("二つ目。\n", "") + "3\n00:00:05,000 --> 00:00:06,000\n\n",
            ["3行目の文のセルは結合セル（D2:D4）", "4行目の文のセルは結合セル（D2:D4）"],
        ),
        # the text in the cell before: the text cell of the same row is empty
        (
            "C3:D3",
            [TITLES, A, (*B[:2], "00:00:04,000", None)],
            BLOCKS.replace("二つ目。\n", ""),
            ["3行目の文のセルは結合セル（C3:D3）"],
        ),
        # a merge within one cue's row, or over rows of text alone, hides nothing
        ("D3:E3", [TITLES, A, B], BLOCKS, []),
        ("D3:D4", [TITLES, A, B, (None, None, None, None)], BLOCKS, []),
    ],
)
def test_a_cue_under_a_merged_cell_is_named(tmp_path, tmp_root, page_warnings, merge, rows, text, told):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Subtitles"
    for row in rows:
        ws.append(row)
    ws.merge_cells(merge)
    path = tmp_path / "talk_srt.xlsx"
    wb.save(path)
    assert convert(str(path)) == text
    if not told:
        assert page_warnings == []
        return
    [message] = page_warnings
    for t in told:
        assert t in message
    assert message.count("行目の文のセルは結合セル") == len(told)


# ------------------------------------------------------------ pair workbooks


@pytest.mark.parametrize(
    "titles, english, japanese, refused",
    [
        # the translation left beside the text column: named with its column and rows, and no file
        (
            PAIR_TITLES,
            ["Hello.", "Goodbye."],
            ["こんにちは。", "さようなら。"],
            "5列目「Japanese Subtitle」の 2〜3行目",
        ),
        (PAIR_TITLES, ["Hello.", "Goodbye."], ["", "さようなら。"], "5列目「Japanese Subtitle」の 3行目"),
        ((*TITLES, "メモ"), ["Hello.", "Goodbye."], ["要確認", ""], "5列目「メモ」の 2行目"),
        (None, ["Hello.", "Goodbye."], ["こんにちは。", "さようなら。"], "5列目の 1〜2行目"),
        # nothing Japanese anywhere, or the text column translated: written from column 4
        (PAIR_TITLES, ["Hello.", "Goodbye."], ["", ""], None),
        (PAIR_TITLES, ["一つ目。", "二つ目。"], ["こんにちは。", ""], None),
    ],
)
def test_a_pair_workbook_is_read_from_its_fourth_column(
    tmp_path, tmp_root, page_warnings, titles, english, japanese, refused
):
    rows = [(*A[:3], english[0], japanese[0]), (*B[:3], english[1], japanese[1])]
    if titles:
        rows.insert(0, titles)
    text = convert(book(tmp_path / "talk_srt.xlsx", [("Subtitles", rows)]))
    if refused:
        assert text is None
        [shown] = page_warnings
        assert shown.startswith(
            "An error occurred while processing talk_srt.xlsx: 「talk_srt.xlsx」の4列目（字幕の文の列）には日本語がなく、"
            + refused
            + "に日本語があります。字幕は4列目から作るため、このファイルからは字幕を作りませんでした。"
            "日本語訳を4列目に入れてから、もう一度変換してください。 (talk_srt.xlsx: column 4, the text column, holds no "
        ), shown
        return
    assert text == BLOCKS.replace("一つ目。", english[0]).replace("二つ目。", english[1])
    if not any(japanese):
        assert page_warnings == []
        return
    [shown] = page_warnings
    assert shown.startswith("「talk_srt.xlsx」の日本語の列（5列目「Japanese Subtitle」）の1件は字幕に使っていません。")
    # one text is one text in the English half too
    assert ' (talk_srt.xlsx: 1 text in the Japanese column (column 5, "Japanese Subtitle") was not used ' in shown


# ------------------------------------------------------------ Word documents

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
MC = 'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"'
WPS = 'xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape"'
REV = 'w:id="{}" w:author="訳者" w:date="2026-12-01T00:00:00Z"'


def run(text):
    return f"<w:r><w:t xml:space='preserve'>{text}</w:t></w:r>"


def ins(inner, n=1):
    return f"<w:ins {REV.format(n)}>{inner}</w:ins>"


def deleted(text, n=2):
    return f"<w:del {REV.format(n)}><w:r><w:delText>{text}</w:delText></w:r></w:del>"


def para(inner, mark=""):
    """A paragraph; mark "ins" or "del" tracks its paragraph mark as inserted or deleted."""
    ppr = f"<w:pPr><w:rPr><w:{mark} {REV.format(9)}/></w:rPr></w:pPr>" if mark else ""
    return f"<w:p>{ppr}{inner}</w:p>"


def table(rows, deleted_rows=()):
    trs = "".join(
        "<w:tr>"
        + (f"<w:trPr><w:del {REV.format(7)}/></w:trPr>" if i in deleted_rows else "")
        + "".join(f"<w:tc><w:tcPr/>{para(run(c)) if c else para('')}</w:tc>" for c in cells)
        + "</w:tr>"
        for i, cells in enumerate(rows)
    )
    return f"<w:tbl><w:tblPr/><w:tblGrid/>{trs}</w:tbl>"


def control(inner):
    return f"<w:sdt><w:sdtPr><w:alias w:val='x'/></w:sdtPr><w:sdtContent>{inner}</w:sdtContent></w:sdt>"


def text_box(text):
    box = f"<w:txbxContent>{para(run(text))}</w:txbxContent>"
    return (
        f"<w:r><mc:AlternateContent><mc:Choice Requires='wps'><w:drawing><wps:txbx>{box}</wps:txbx></w:drawing>"
        f"</mc:Choice><mc:Fallback><w:pict>{box}</w:pict></mc:Fallback></mc:AlternateContent></w:r>"
    )


def word(path, blocks):
    """A Word document whose body holds these blocks (XML of paragraphs, tables, content controls)."""
    d = docx.Document()
    body = d.element.body
    sect = body[-1]
    for block in blocks:
        # the namespaces declared on the block's first element
        body.insert(body.index(sect), parse_xml(block.replace(">", f" {W} {MC} {WPS}>", 1)))
    path.parent.mkdir(parents=True, exist_ok=True)
    d.save(path)
    return str(path)


@pytest.mark.parametrize(
    "blocks, text",
    [
        ([para(run("今日は") + ins(run("とても")) + run("良い天気"))], "今日はとても良い天気"),
        ([para(run("今日は") + deleted("悪い") + run("天気"))], "今日は天気"),
        (
            [para(run("一。")), para(ins(run("挿入された段落。")), "ins"), para(run("二。"))],
            "一。\n挿入された段落。\n二。",
        ),
        ([para(run("一。")), para(deleted("消された段落。"), "del"), para(run("二。"))], "一。\n二。"),
        # a deleted paragraph mark joins the paragraph to the next one
        ([para(run("前半、"), "del"), para(run("後半。"))], "前半、後半。"),
        (
            [para(run("表の前。")), table([["A1", "B1"], ["A2", ""]]), para(run("表の後。"))],
            "表の前。\nA1\nB1\nA2\n表の後。",
        ),
        ([table([["残る行"], ["消えた行"]], deleted_rows={1})], "残る行"),
        ([control(para(run("入力欄の段落。"))), para(run("本文。"))], "入力欄の段落。\n本文。"),
        ([para(run("名前: ") + control(run("山田")) + run("。"))], "名前: 山田。"),
        ([control(table([["表の中の入力欄"]]))], "表の中の入力欄"),
        ([para(run("図の前。") + text_box("箱の中。"))], "図の前。\n箱の中。"),
        (
            [para(f"<w:moveFrom {REV.format(3)}><w:r><w:t>移動前</w:t></w:r></w:moveFrom>" + run("残り。"))],
            "残り。",
        ),
        ([para(f"<w:moveTo {REV.format(4)}>{run('移動後')}</w:moveTo>" + run("。"))], "移動後。"),
        (
            [
                para(
                    f"<w:hyperlink>{run('リンク')}</w:hyperlink>"
                    + run("と")
                    + "<w:r><w:tab/><w:t>タブ</w:t><w:br/></w:r>"
                )
            ],
            "リンクと\tタブ\n",
        ),
        ([para(run("A")), para(""), para(run("B"))], "A\n\nB"),
        # ruby (furigana): its base text, not the reading shown above it
        (
            [
                para(
                    run("今日は")
                    + "<w:r><w:ruby><w:rubyPr><w:rubyAlign w:val='distributeSpace'/></w:rubyPr>"
                    + f"<w:rt>{run('とうきょう')}</w:rt><w:rubyBase>{run('東京')}</w:rubyBase></w:ruby></w:r>"
                    + run("の天気です。")
                )
            ],
            "今日は東京の天気です。",
        ),
    ],
)
@pytest.mark.parametrize("marker", ["txtnr", "txtr"])
def test_word_documents_read_with_their_changes_accepted(tmp_path, tmp_root, capsys, marker, blocks, text):
    assert convert(word(tmp_path / f"talk_{marker}.docx", blocks)) == text
    assert capsys.readouterr().out == ""


# ------------------------------------------------------------ the account, for generated inputs


def token(n):
    """A text no other token holds: its digits are closed by 文."""
    return f"訳{n}文"


def clock(ms, sep):
    return f"{ms // 3600000:02d}:{ms // 60000 % 60:02d}:{ms // 1000 % 60:02d}{sep}{ms % 1000:03d}"


@st.composite
def time_cells(draw, ms, iso_dates):
    """A readable time in one of the shapes a spreadsheet or a translator leaves."""
    shapes = ["text", "wide", "time", "fraction", "duration"] + (["datetime"] if iso_dates else [])
    shape = draw(st.sampled_from(shapes))
    seconds, micro = divmod(ms * 1000, 1_000_000)
    if shape == "text":
        return clock(ms, draw(st.sampled_from([",", "."])))
    if shape == "wide":  # full-width digits and marks
        return clock(ms, "，").translate(str.maketrans("0123456789:", "０１２３４５６７８９："))
    if shape == "time":
        return dt.time(seconds // 3600, seconds // 60 % 60, seconds % 60, micro)
    if shape == "datetime":
        return dt.datetime(
            1899, 12, draw(st.sampled_from([30, 31])), seconds // 3600, seconds // 60 % 60, seconds % 60, micro
        )
    return (ms / 86_400_000, "General" if shape == "fraction" else "[h]:mm:ss.000")


ROW_KINDS = ["cue", "cue", "cue", "continuation", "broken", "blank"]


@st.composite
def workbooks(draw):
    """(sheets, iso_dates, facts): a translated workbook with the damage seen in use, and what each text is."""
    iso_dates = draw(st.booleans())
    n = iter(range(10_000))
    facts = {"D": [], "E": [], "notes": [], "cues": {}}
    sheets = []
    if draw(st.booleans()):  # a notes sheet first
        notes = [(t,) for t in (token(next(n)) for _ in range(draw(st.integers(1, 3))))]
        facts["notes"] = [t for (t,) in notes]
        sheets.append(("Notes", notes))
    if draw(st.booleans()):  # an empty first sheet
        sheets.insert(0, ("Sheet1", []))
    header = draw(st.sampled_from([None, TITLES, PAIR_TITLES]))
    rows = [header] if header else []
    ms = draw(st.integers(0, 5_000_000))
    number = 0
    for kind in draw(st.lists(st.sampled_from(ROW_KINDS), min_size=1, max_size=7)):
        text = token(next(n))
        fifth = draw(st.sampled_from(["", token(next(n))])) if header == PAIR_TITLES or draw(st.booleans()) else ""
        if kind == "blank":
            rows.append(())
            continue
        sheet_row = len(rows) + 1
        if kind == "continuation":
            rows.append((None, None, None, text, fifth))
        elif kind == "broken":
            rows.append((number + 1, draw(st.sampled_from([None, "そのうち", "12:3"])), clock(ms, ","), text, fifth))
        else:
            number += 1
            start, end = ms, ms + draw(st.integers(1, 4000))
            ms = end + draw(st.integers(0, 2000))
            cue_number = draw(st.sampled_from([number, str(number), None]))
            rows.append((cue_number, draw(time_cells(start, iso_dates)), draw(time_cells(end, iso_dates)), text, fifth))
            facts["cues"][text] = (start, end)
        facts["D"].append((sheet_row, text))
        if fifth:
            facts["E"].append(fifth)
    rows = [tuple(r[:4]) + ((r[4],) if len(r) > 4 and r[4] else ()) for r in rows]
    sheets.append((draw(st.sampled_from(["Subtitles", "Sheet2", "字幕"])), rows))
    return sheets, iso_dates, facts


@settings(max_examples=200, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(case=workbooks(), kind=st.sampled_from(["srt", "vtt"]))
def test_every_text_of_a_workbook_is_written_or_named(tmp_path, tmp_root, page_warnings, case, kind):
    sheets, iso_dates, facts = case
    page_warnings.clear()
    text = convert(book(tmp_path / f"talk_{kind}.xlsx", sheets, iso_dates=iso_dates))
    message = "\n".join(page_warnings)
    sep = "." if kind == "vtt" else ","
    if text is None:  # nothing written: the workbook is named
        assert not facts["cues"] and "「talk_" in message
        return
    assert "-->" in text, "a file without a cue is never written"
    blocks = [b.split("\n") for b in text.removeprefix("WEBVTT\n\n").split("\n\n")[:-1]]
    for row, t in facts["D"]:
        if t not in text:  # told with its row (why it was left out, or by the account)
            assert re.search(rf"\brow {row}\b", message), (t, message)
    for t in facts["E"]:
        assert "5列目" in message and "column 5" in message and t not in text
    if facts["notes"]:
        assert "シート「Notes」" in message
    for t, (start, end) in facts["cues"].items():  # each cue under its own times, read to the millisecond
        [block] = [b for b in blocks if t in b[2:]]
        assert block[1] == f"{clock(start, sep)} --> {clock(end, sep)}"
    for title in TITLES:
        assert title not in text


@st.composite
def documents(draw):
    """(blocks, kept, gone): a translated document's body and the texts that must and must not be read."""
    n = iter(range(10_000))
    blocks, kept, gone = [], [], []

    def new(into):
        t = token(next(n))
        into.append(t)
        return t

    for shape in draw(st.lists(st.sampled_from(SHAPES), min_size=1, max_size=8)):
        if shape == "plain":
            blocks.append(para(run(new(kept))))
        elif shape == "insert in":
            a, b = new(kept), new(kept)
            blocks.append(para(run(a) + ins(run(b))))
        elif shape == "delete in":
            a, b, c = new(kept), new(gone), new(kept)
            blocks.append(para(run(a) + deleted(b) + run(c)))
        elif shape == "inserted paragraph":
            blocks.append(para(ins(run(new(kept))), "ins"))
        elif shape == "deleted paragraph":
            blocks.append(para(deleted(new(gone)), "del"))
        elif shape == "table":
            cells = [[new(kept), new(kept)], [new(kept), ""]]
            blocks.append(table(cells))
        elif shape == "deleted row":
            a = new(kept)
            blocks.append(table([[a], [new(gone)]], deleted_rows={1}))
        elif shape == "control":
            blocks.append(control(para(run(new(kept)))))
        elif shape == "inline control":
            a, b = new(kept), new(kept)
            blocks.append(para(run(a) + control(run(b))))
        elif shape == "text box":
            a, b = new(kept), new(kept)
            blocks.append(para(run(a) + text_box(b)))
        elif shape == "empty":
            blocks.append(para(""))
    return blocks, kept, gone


SHAPES = [
    "plain",
    "insert in",
    "delete in",
    "inserted paragraph",
    "deleted paragraph",
    "table",
    "deleted row",
    "control",
    "inline control",
    "text box",
    "empty",
]


@settings(max_examples=200, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(case=documents(), marker=st.sampled_from(["txtnr", "txtr"]))
def test_every_text_of_a_document_is_written_in_order(tmp_path, tmp_root, page_warnings, case, marker):
    blocks, kept, gone = case
    page_warnings.clear()
    text = convert(word(tmp_path / f"talk_{marker}.docx", blocks))
    if not kept:  # no text: no (empty) file, and the document is named
        assert text is None and f"「talk_{marker}.docx」には文章がありません" in page_warnings[0]
        return
    places = [text.find(t) for t in kept]
    assert -1 not in places and places == sorted(places), text
    assert not any(t in text for t in gone)
    assert page_warnings == []
