"""SRT text to cue records, the styled subtitle workbook, and the table-to-HTML helper."""

import os
import re
import tempfile

import openpyxl
import pandas as pd
import pytest
from hypothesis import given, strategies as st

import tab1.scribe_ops as t1
from tab7 import regroup_ops

PATTERN = r"(\d+)\n(\d{2}:\d{2}:\d{2},\d{3}) --> (\d{2}:\d{2}:\d{2},\d{3})\n(.*?)\n\n"


def python_parse(text):
    return [
        {"ID": int(a), "Start": b, "End": c, "Text": d.replace("\n", " ")}
        for a, b, c, d in re.findall(PATTERN, text, re.DOTALL)
    ]


def block(n, start, end, *lines):
    return f"{n}\n{start} --> {end}\n" + "".join(line + "\n" for line in lines) + "\n"


T1, T2, T3, T4 = "00:00:01,000", "00:00:02,500", "00:00:03,000", "00:00:04,250"
WORKER_SRT = block(1, T1, T2, "Hello world.") + block(2, T2, T3, "How are you?") + block(3, T3, T4, "Fine")


@pytest.mark.parametrize(
    "text, expected",
    [
        (WORKER_SRT, [(1, T1, T2, "Hello world."), (2, T2, T3, "How are you?"), (3, T3, T4, "Fine")]),
        (block(1, T1, T2, "two", "lines"), [(1, T1, T2, "two lines")]),
        ("\ufeff" + block("007", T1, T2, "bom"), [(7, T1, T2, "bom")]),
        (block("\uff11\u0663", T1, T2, "wide digits"), [(13, T1, T2, "wide digits")]),
        (block(1, T1, T2, "lone \ud800 surrogate"), [(1, T1, T2, "lone \ud800 surrogate")]),
        ("", []),
        ("no cues at all\n\n", []),
        # Read as every other tab reads an uploaded SRT file: nothing of a cue is lost.
        (WORKER_SRT[:-1], [(1, T1, T2, "Hello world."), (2, T2, T3, "How are you?"), (3, T3, T4, "Fine")]),
        (WORKER_SRT[:-2], [(1, T1, T2, "Hello world."), (2, T2, T3, "How are you?"), (3, T3, T4, "Fine")]),
        (
            WORKER_SRT.replace("\n", "\r\n"),
            [(1, T1, T2, "Hello world."), (2, T2, T3, "How are you?"), (3, T3, T4, "Fine")],
        ),
        (f"1\n{T1} --> {T2}\n\n" + block(2, T3, T4, "B"), [(1, T1, T2, ""), (2, T3, T4, "B")]),
        (f"1\n{T1} --> {T2}\n\n\n" + block(2, T3, T4, "B"), [(1, T1, T2, ""), (2, T3, T4, "B")]),
        (block(1, T1, T2, "A") + "kept\n\n" + block(2, T3, T4, "C"), [(1, T1, T2, "A kept"), (2, T3, T4, "C")]),
        (
            block(1, "0:00:01,000", T2, "one hour digit") + block(2, T3, T4, "B"),
            [(1, T1, T2, "one hour digit"), (2, T3, T4, "B")],
        ),
        (block(1, T1.replace(",000", ",5"), T2, "short fraction"), [(1, "00:00:01,500", T2, "short fraction")]),
        (
            f"1\n{T1} \u2013> {T2}\nen dash\n\n 2  \n{T3} --> {T4}\npadded\n\n",
            [(1, T1, T2, "en dash"), (2, T3, T4, "padded")],
        ),
        (f"1\n{T1} --> {T2} X\nafter\n\n" + block(2, T3, T4, "B"), [(1, T1, T2, "X after"), (2, T3, T4, "B")]),
        # A line outside any cue is passed over; a cue without its number line is numbered by its place.
        ("1 extra\n" + f"{T1} --> {T2}\nA\n\n" + block(2, T3, T4, "B"), [(1, T1, T2, "A"), (2, T3, T4, "B")]),
        (block(1, T1, T2, "carriage \r return"), [(1, T1, T2, "carriage   return")]),
    ],
)
def test_parse_srt_c(text, expected):
    cues = t1.parse_srt_c(text)
    assert [tuple(c.values()) for c in cues] == expected
    assert all(list(c) == ["ID", "Start", "End", "Text"] for c in cues)


@pytest.mark.parametrize(
    "timing, line",
    [
        ("99999999999999999999:00:01,000 --> 00:00:02,500", 6),
        ("-00:00:01,000 --> 00:00:02,500", 6),
        ("00:00:01,000 --> 00:61:02,500", 6),
    ],
)
def test_parse_srt_c_names_a_timing_it_cannot_read(timing, line):
    with pytest.raises(ValueError) as refused:
        t1.parse_srt_c(block(1, T1, T2, "A") + f"2\n{timing}\nB\n\n")
    assert str(refused.value) == (
        f'SRTの{line}行目のタイムスタンプ「{timing}」を読めません。(Line {line} of the SRT text: cannot read the timing "{timing}".)'
    )


def srt_time(ms):
    return f"{ms // 3600000:02}:{ms // 60000 % 60:02}:{ms // 1000 % 60:02},{ms % 1000:03}"


text_lines = st.lists(
    st.text(st.sampled_from("ab .?,42:-\té日"), min_size=1, max_size=12).filter(lambda line: line.strip()),
    min_size=1,
    max_size=3,
)
worker_cues = st.lists(st.tuples(st.integers(0, 360000000 - 1), st.integers(0, 360000000 - 1), text_lines), max_size=6)


@given(worker_cues)
def test_parse_srt_c_reads_the_transcriptions_own_files_as_re_does(cues):
    text = "".join(block(n, srt_time(s), srt_time(e), *lines) for n, (s, e, lines) in enumerate(cues, 1))
    assert t1.parse_srt_c(text) == python_parse(text)


srt_pieces = st.sampled_from(["1", "12", "\n", "\n\n", " --> ", T1, "0:00:01,000", "Hi.", " ", "\r\n", "٣", "x"])


@given(st.lists(srt_pieces, max_size=40).map("".join))
def test_parse_srt_c_reads_as_the_shared_reader(text):
    reading = regroup_ops._read_subtitles(text, "srt", "upload")
    if any(c["start_ms"] is None for c in reading["cues"]):
        with pytest.raises(ValueError):
            t1.parse_srt_c(text)
        return
    got = [(c["ID"], c["Start"], c["End"], c["Text"]) for c in t1.parse_srt_c(text)]
    assert got == [
        (int(c["number"] or k), srt_time(c["start_ms"]), srt_time(c["end_ms"]), c["text"].replace("\n", " "))
        for k, c in enumerate(reading["cues"], 1)
    ]


@pytest.mark.parametrize("bad", [None, b"1\n", 5])
def test_parse_srt_c_rejects_non_text_like_re(bad):
    with pytest.raises(TypeError) as native:
        t1.parse_srt_c(bad)
    with pytest.raises(TypeError) as python:
        re.findall(PATTERN, bad, re.DOTALL)
    assert str(native.value) == str(python.value)


@pytest.fixture
def tmp_root(tmp_path, monkeypatch):
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path))
    return tmp_path


def test_workbook_layout_and_styling(tmp_root, capsys):
    path, df = t1.create_excel_from_srt_c(srt_content=WORKER_SRT, input_file_name="talk")
    run_folder = os.path.dirname(path)
    assert os.path.basename(path) == "talk_srt.xlsx" and os.path.dirname(run_folder) == str(tmp_root)
    assert re.fullmatch(r"tempdir_\d{14}(_\d+)?", os.path.basename(run_folder))
    assert os.listdir(run_folder) == ["talk_srt.xlsx"]
    assert capsys.readouterr().out == f"Temporary directory: {run_folder}\n"
    assert list(df.columns) == ["ID", "Start", "End", "English Subtitle"] and len(df) == 3

    wb = openpyxl.load_workbook(path)
    assert wb.sheetnames == ["Subtitles"]
    ws = wb["Subtitles"]
    assert [[c.value for c in row] for row in ws.iter_rows()] == [
        ["ID", "Start", "End", "English Subtitle"],
        [1, T1, T2, "Hello world."],
        [2, T2, T3, "How are you?"],
        [3, T3, T4, "Fine"],
    ]
    assert ws.max_column == 4
    assert {k: ws.column_dimensions[k].width for k in "ABCDE"} == {"A": 7, "B": 25, "C": 25, "D": 90, "E": 90}
    for row in ws.iter_rows(min_row=2):
        got = [(c.alignment.horizontal, c.alignment.vertical, c.alignment.wrap_text) for c in row]
        assert got == [
            ("right", "center", None),
            ("center", "center", None),
            ("center", "center", None),
            ("left", "center", None),
        ]
    assert [ws.row_dimensions[r].height for r in range(1, 5)] == [None, 30, 30, 30]
    for cell in ws[1]:
        assert cell.font.b is True
        assert (cell.alignment.horizontal, cell.alignment.vertical) == ("center", None)
        assert cell.fill.fill_type == "solid"
        assert cell.fill.start_color.rgb == cell.fill.end_color.rgb == "00DAEEF3"
    pd.testing.assert_frame_equal(pd.read_excel(path, sheet_name="Subtitles"), df)


def test_workbook_without_cues(tmp_root):
    path, df = t1.create_excel_from_srt_c("no cues\n", "empty")
    assert df.shape == (0, 0)
    ws = openpyxl.load_workbook(path)["Subtitles"]
    assert ws["A1"].value is None and ws.max_row == 1 and ws.max_column == 1
    assert {k: ws.column_dimensions[k].width for k in "ABCDE"} == {"A": 7, "B": 25, "C": 25, "D": 90, "E": 90}
    assert all(ws.row_dimensions[r].height is None for r in range(1, 4))
    assert ws["A1"].font.b and ws["A1"].fill.start_color.rgb == "00DAEEF3"


def test_calls_within_one_second_never_share_a_workbook(tmp_root):
    first, _ = t1.create_excel_from_srt_c(WORKER_SRT, "talk")
    second, _ = t1.create_excel_from_srt_c(WORKER_SRT, "talk")
    assert first != second and os.path.exists(first) and os.path.exists(second)


def test_a_stem_as_long_as_file_names_allow_is_written(tmp_root):
    stem = "x" * (255 - len("_srt.xlsx"))
    path, _ = t1.create_excel_from_srt_c(WORKER_SRT, stem)
    assert os.path.basename(path) == stem + "_srt.xlsx"
    assert os.listdir(os.path.dirname(path)) == [stem + "_srt.xlsx"]


def test_stem_is_formatted_as_text(tmp_root):
    path, _ = t1.create_excel_from_srt_c(WORKER_SRT, 42)
    assert os.path.basename(path) == "42_srt.xlsx"


def test_failed_styling_leaves_no_workbook(tmp_root, monkeypatch):
    def broken_font(**kwargs):
        raise RuntimeError("font failed")

    monkeypatch.setattr(t1, "Font", broken_font)
    with pytest.raises(RuntimeError, match="font failed"):
        t1.create_excel_from_srt_c(WORKER_SRT, "talk")
    (run_folder,) = os.listdir(tmp_root)
    assert os.listdir(tmp_root / run_folder) == []


def test_dataframe_to_html_table(tmp_root):
    _, df = t1.create_excel_from_srt_c(WORKER_SRT.replace("Fine", "<b>Fine & well</b>"), "talk")
    html = t1.dataframe_to_html_table(df)
    assert html == df.to_html(index=False)
    assert html.count("<table") == 1 and html.count("<th>") == 4 and html.count("<tr>") == 3
    assert "&lt;b&gt;Fine &amp; well&lt;/b&gt;" in html
    with pytest.raises(AttributeError):
        t1.dataframe_to_html_table(None)
