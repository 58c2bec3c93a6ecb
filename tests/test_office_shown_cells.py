"""A translated workbook's text cell reads as the spreadsheet shows it: what a
Japanese spreadsheet keeps as a value when it is typed ("3月5日" a date, "10:30"
a time, "50%" and "1,234" numbers, "TRUE" a truth value) comes back as the
text its number format shows, in either date system; a cell whose format
cannot be shown is named with its cell."""

import datetime as dt
import re
import zipfile

import openpyxl
import pytest
from openpyxl.utils.datetime import CALENDAR_MAC_1904

from tab5 import office_ops as o

TITLES = ("ID", "Start", "End", "English Subtitle")


def workbook(path, text, number_format=None, epoch=None):
    """A subtitle workbook of one cue whose text cell (D2) holds `text` in `number_format`."""
    wb = openpyxl.Workbook()
    if epoch:
        wb.epoch = epoch
    ws = wb.active
    ws.title = "Subtitles"
    ws.append(TITLES)
    ws.append((1, "00:00:01,000", "00:00:02,000"))
    cell = ws.cell(2, 4, text)
    if number_format:
        cell.number_format = number_format
    wb.save(path)
    return str(path)


def builtin(path, value, format_id, epoch=None):
    """The workbook of one cue whose text cell holds the number `value` in the built-in format `format_id`,
    as a spreadsheet writes it: the id alone, with no code beside it."""
    workbook(path, value, '"placeholder"0', epoch)
    with zipfile.ZipFile(path) as z:
        parts = {name: z.read(name) for name in z.namelist()}
    styles = parts["xl/styles.xml"].decode()
    custom = re.search(r'<numFmt numFmtId="(\d+)" formatCode="&quot;placeholder&quot;0"\s*/>', styles)
    styles = styles.replace(custom.group(0), "").replace(f'numFmtId="{custom.group(1)}"', f'numFmtId="{format_id}"')
    parts["xl/styles.xml"] = styles.encode()
    with zipfile.ZipFile(path, "w") as z:
        for name, data in parts.items():
            z.writestr(name, data)
    return str(path)


def cue_text(path):
    [written] = o.convert_docx_to_srttxt([path])
    with open(written, encoding="utf-8") as f:
        return f.read().split("\n")[2]


TYPED = [
    # (value as the spreadsheet keeps it, its number format, the text it shows)
    (dt.datetime(2026, 3, 5), 'm"月"d"日"', "3月5日"),
    (dt.datetime(2026, 3, 5), "yyyy/m/d", "2026/3/5"),
    (dt.datetime(2026, 3, 5), 'yyyy"年"m"月"d"日"', "2026年3月5日"),
    (dt.datetime(2026, 3, 5), '[$-411]ggge"年"m"月"d"日"', "令和8年3月5日"),
    (dt.datetime(2026, 3, 5), "yyyy/m/d(aaa)", "2026/3/5(木)"),
    (dt.datetime(2026, 3, 5, 10, 30), "yyyy/m/d h:mm", "2026/3/5 10:30"),
    (dt.time(10, 30), "h:mm", "10:30"),
    (dt.time(10, 30, 15), "h:mm:ss", "10:30:15"),
    (dt.time(22, 5), "h:mm AM/PM", "10:05 PM"),
    (dt.time(10, 30), 'h"時"mm"分"', "10時30分"),
    (dt.timedelta(hours=36, minutes=5), "[h]:mm", "36:05"),
    (0.5, "0%", "50%"),
    (0.125, "0.0%", "12.5%"),
    (1234, "#,##0", "1,234"),
    (1234.5, "#,##0.00", "1,234.50"),
    (-1234, "#,##0;[Red]-#,##0", "-1,234"),
    (1500, '"¥"#,##0', "¥1,500"),
    (3, '0"個"', "3個"),
    (1500, "0.00E+00", "1.50E+03"),
    (7, "000", "007"),
    (1.5, None, "1.5"),
    (True, None, "TRUE"),
    (False, None, "FALSE"),
]


@pytest.mark.parametrize("value, number_format, shown", TYPED)
def test_a_typed_value_reads_as_the_spreadsheet_shows_it(
    tmp_path, tmp_root, page_warnings, value, number_format, shown
):
    assert cue_text(workbook(tmp_path / "talk_srt.xlsx", value, number_format)) == shown
    assert page_warnings == []


BUILTIN = [
    # (the number kept, the built-in format's id, the text a Japanese spreadsheet shows)
    (46086, 14, "2026/3/5"),
    (46086.4375, 22, "2026/3/5 10:30"),
    (0.4375, 20, "10:30"),
    (0.4375, 21, "10:30:00"),
    (0.4375, 32, "10時30分"),
    (0.4375, 33, "10時30分00秒"),
    (46086, 31, "2026年3月5日"),
    (46086, 56, "3月5日"),
    (46086, 55, "2026年3月"),
    (46086, 57, "R8.3.5"),
    (46086, 58, "令和8年3月5日"),
    (1.5, 46, "36:00:00"),
    (0.5, 9, "50%"),
    (0.5, 10, "50.00%"),
    (1234, 3, "1,234"),
    (1234, 4, "1,234.00"),
    (1234, 11, "1.23E+03"),
]


@pytest.mark.parametrize("value, format_id, shown", BUILTIN)
def test_a_built_in_format_reads_as_a_japanese_spreadsheet_shows_it(
    tmp_path, tmp_root, page_warnings, value, format_id, shown
):
    assert cue_text(builtin(tmp_path / "talk_srt.xlsx", value, format_id)) == shown
    assert page_warnings == []


def test_dates_of_the_1904_date_system(tmp_path, tmp_root, page_warnings):
    typed = workbook(tmp_path / "typed_srt.xlsx", dt.datetime(2026, 3, 5), 'm"月"d"日"', CALENDAR_MAC_1904)
    assert cue_text(typed) == "3月5日"
    # the same day is 1,462 days fewer in the 1904 system
    assert cue_text(builtin(tmp_path / "kept_srt.xlsx", 46086 - 1462, 14, CALENDAR_MAC_1904)) == "2026/3/5"
    assert page_warnings == []


@pytest.mark.parametrize(
    "make, stored",
    [
        (lambda path: builtin(path, 0.5, 12), "0.5"),  # a fraction: # ?/?
        (lambda path: workbook(path, 150, "[>100]0;0"), "150"),  # a condition
    ],
)
def test_a_format_that_cannot_be_shown_is_named_with_its_cell(tmp_path, tmp_root, page_warnings, make, stored):
    assert cue_text(make(tmp_path / "talk_srt.xlsx")) == stored
    [message] = page_warnings
    assert "「talk_srt.xlsx」のシート「Subtitles」のセル D2" in message and "cell D2" in message
