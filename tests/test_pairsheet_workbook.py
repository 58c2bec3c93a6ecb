"""Bilingual subtitle workbooks of tab3.pairsheet_ops.create_excel_from_srt, read back with openpyxl."""

import os
import random
import re
import tempfile

import openpyxl
import pytest
import srt
from hypothesis import HealthCheck, example, given, settings, strategies as st

from conftest import clock_note, unmatched_note
from tab3 import pairsheet_ops as p
from tab4 import transassist_ops as t4
from tab5 import office_ops as o

DICTIONARY = "find,replace\nAI,machine intelligence\n\ncolour,color,ignored\nintelligence,insight\nA.,no\n"

EN_SRT = (
    "1\n00:00:01,000 --> 00:00:02,000\n  AI and AIR colour  \n\n"
    "2\n00:00:03,000 --> 00:00:04,500\nSecond\nline\n\n"
    "3\n00:00:05,000 --> 00:00:06,000\nThird AI\n"
)
JA_SRT = "1\n00:00:01,100 --> 00:00:02,100\nAI 一つ目\n\n2\n00:00:03,100 --> 00:00:04,600\n二つ目\n"
JA_VTT = "WEBVTT\n\n00:01.100 --> 00:02.100 align:start\nAI 一つ目\n\n00:03.100 --> 00:04.600\n二つ目\n"


@pytest.fixture
def app(tmp_path, monkeypatch):
    """Working directory with the replacement dictionary; run folders under tmp_path/tmp."""
    work = tmp_path / "work"
    work.mkdir()
    (work / "replacements.csv").write_text(DICTIONARY, encoding="utf-8")
    monkeypatch.chdir(work)
    runs = tmp_path / "tmp"
    runs.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(runs))

    def put(name, text):
        path = work / name
        path.write_text(text, encoding="utf-8")
        return str(path)

    put.runs = runs
    return put


def rows(path):
    wb = openpyxl.load_workbook(path)
    assert wb.sheetnames == ["Subtitles"]
    return wb["Subtitles"], [list(r) for r in wb["Subtitles"].iter_rows(values_only=True)]


def check_layout(ws, n_rows, n_cols):
    assert {c: ws.column_dimensions[c].width for c in "ABCDE"} == {"A": 7, "B": 25, "C": 25, "D": 90, "E": 90}
    assert ws.max_row == n_rows + 1 and ws.max_column == n_cols
    header = ws[1]
    assert len(header) == n_cols
    for cell in header:
        assert cell.font.b and cell.alignment.horizontal == "center" and cell.alignment.vertical is None
        assert cell.fill.fill_type == "solid" and cell.fill.start_color.rgb.endswith("DAEEF3")
        assert cell.fill.end_color.rgb.endswith("DAEEF3")
    assert ws.row_dimensions[1].height is None
    expected = {"A": "right", "B": "center", "C": "center", "D": "left", "E": "left"}
    for r in range(2, n_rows + 2):
        assert ws.row_dimensions[r].height == 30
        for cell in ws[r]:
            a = cell.alignment
            assert (a.horizontal, a.vertical) == (expected[cell.column_letter], "center")
            assert not a.wrap_text and not a.indent and not a.text_rotation
    assert ws.row_dimensions[n_rows + 2].height is None


def test_english_only_srt_with_tail_and_dictionary(app):
    path, df = p.create_excel_from_srt(english_path=app("talk.srt", EN_SRT), tail="_x")
    assert os.path.basename(path) == "talk_x_srt.xlsx"
    assert os.path.basename(os.path.dirname(path)).startswith("tempdir_")
    assert os.path.dirname(os.path.dirname(path)) == str(app.runs)
    ws, values = rows(path)
    assert values == [
        ["ID", "Start", "End", "English Subtitle"],
        [1, "00:00:01,000", "00:00:02,000", "  machine insight and AIR color   "],
        [2, "00:00:03,000", "00:00:04,500", "Second line "],
        [3, "00:00:05,000", "00:00:06,000", "Third machine insight "],
    ]
    check_layout(ws, 3, 4)
    assert isinstance(ws["A2"].value, int) and ws["B2"].data_type == "s"
    assert list(df.columns) == values[0] and df.values.tolist() == values[1:]


@pytest.mark.parametrize("flag, writes_nr", [(True, True), (1, True), ("yes", False), (False, False)])
def test_nr_text_only_for_sorvenna_equal_to_true(app, flag, writes_nr):
    result = p.create_excel_from_srt(app("talk.srt", EN_SRT), None, "_x", True, flag)
    if not writes_nr:
        assert len(result) == 2
        assert not os.path.exists(os.path.join(os.path.dirname(result[0]), "talk_NR.txt"))
        return
    path, nr_path, df = result
    assert os.path.dirname(nr_path) == os.path.dirname(path) and os.path.basename(nr_path) == "talk_NR.txt"
    with open(nr_path, encoding="utf-8", newline="") as f:
        assert f.read() == "machine insight and AIR color Second line Third machine insight"
    assert len(df) == 3


@pytest.mark.parametrize(
    "name, workbook",
    [("talk_ja.VTT", "talk_ja_vtt.xlsx"), ("talk_sp_ja.vtt", "talk_sp_ja_vtt.xlsx"), ("talk.vtt", "talk_ja_vtt.xlsx")],
)
def test_japanese_only_vtt_keeps_text_and_name(app, name, workbook):
    # One "_ja" in a name: a Japanese file's own is not doubled.
    path, df = p.create_excel_from_srt(japanese_path=app(name, JA_VTT))
    assert os.path.basename(path) == workbook
    ws, values = rows(path)
    assert values == [
        ["ID", "Start", "End", "Japanese Subtitle"],
        [1, "00:00:01.100", "00:00:02.100", "AI 一つ目 "],
        [2, "00:00:03.100", "00:00:04.600", "二つ目 "],
    ]
    check_layout(ws, 2, 4)


@pytest.mark.parametrize(
    "name, text",
    [
        ("talk_ja.srt", "1\n00:00:01,000 --> 00:00:02,000\n一行目\n二行目\n\n2\n00:00:03,000 --> 00:00:04,000\n三\n"),
        (
            "talk_ja.vtt",
            "WEBVTT\n\n00:01.000 --> 00:02.000 align:start\n一行目\r\n二行目\r\n\r\n00:03.000 --> 00:04.000\n三\n",
        ),
    ],
    ids=["srt", "vtt-crlf"],
)
def test_a_japanese_only_workbook_keeps_a_cues_line_breaks(app, name, text):
    path, df = p.create_excel_from_srt(japanese_path=app(name, text))
    # a line break in Japanese is no blank between words; the line ends after the text read as before
    assert [r[3] for r in rows(path)[1][1:]] == df["Japanese Subtitle"].tolist() == ["一行目\n二行目 ", "三 "]


def test_pair_keeps_surplus_english_cues(app):
    path, df = p.create_excel_from_srt(
        english_path=app("talk.SRT", EN_SRT), japanese_path=app("talk_ja.Srt", JA_SRT), tail="_ignored"
    )
    assert os.path.basename(path) == "talk_pair_srt.xlsx"
    ws, values = rows(path)
    assert values == [
        ["ID", "Start", "End", "English Subtitle", "Japanese Subtitle"],
        [1, "00:00:01,000", "00:00:02,000", "  machine insight and AIR color   ", "AI 一つ目 "],
        [2, "00:00:03,000", "00:00:04,500", "Second line ", "二つ目 "],
        [3, "00:00:05,000", "00:00:06,000", "Third machine insight ", None],
    ]
    assert df.values.tolist()[2][4] == ""
    check_layout(ws, 3, 5)


def test_pair_keeps_surplus_japanese_cues_with_their_own_times(app):
    en = "1\n00:00:01,000 --> 00:00:02,000\nOnly one\n"
    path, df = p.create_excel_from_srt(app("a.srt", en), app("a_ja.srt", JA_SRT), "", False)
    assert df.values.tolist() == [
        [1, "00:00:01,000", "00:00:02,000", "Only one ", "AI 一つ目 "],
        [2, "00:00:03,100", "00:00:04,600", "", "二つ目 "],
    ]


LONG_EN = " ".join(f"word{i}" for i in range(8000))  # a cue of some 60,000 characters
LONG_JA = ("長い字幕の文です" * 10 + "。") * 900


def continued(values, column):
    """The texts of a column, each record's rows added below it joined to it (by a space in English)."""
    joiner = " " if column == 3 else ""
    texts = []
    for row in values[1:]:
        if row[:3] == [None, None, None]:
            texts[-1] += joiner + (row[column] or "")
        else:
            texts.append(row[column])
    return texts


def test_a_pair_of_long_texts_goes_on_below_in_both_columns(app, page_warnings):
    en = app("talk.srt", f"1\n00:00:01,000 --> 00:00:02,000\n{LONG_EN}\n\n2\n00:00:03,000 --> 00:00:04,000\nBye.\n")
    ja = app(
        "talk_ja.srt", f"1\n00:00:01,000 --> 00:00:02,000\n{LONG_JA}\n\n2\n00:00:03,000 --> 00:00:04,000\nさよなら。\n"
    )
    path, df = p.create_excel_from_srt(en, ja, "", False)
    ws, values = rows(path)
    # the table keeps one row per cue, each text whole; the sheet's rows give them back
    assert [t.strip() for t in df["English Subtitle"]] == [LONG_EN, "Bye."]
    assert [t.strip() for t in df["Japanese Subtitle"]] == [LONG_JA, "さよなら。"]
    assert continued(values, 3) == df["English Subtitle"].tolist()
    assert continued(values, 4) == df["Japanese Subtitle"].tolist()
    assert all(len(v) <= 32767 for row in values for v in row if isinstance(v, str))
    check_layout(ws, len(values) - 1, 5)
    assert "「talk_pair_srt.xlsx」の2行目（3〜4行目に続けました）の文は" in "".join(page_warnings)


def test_the_second_tab_workbook_keeps_a_long_text(app, page_warnings):
    src = app("talk.srt", f"1\n00:00:01,000 --> 00:00:02,000\n{LONG_EN}\n")
    _, [made], _ = t4.display_file_content(src)
    assert [t.strip() for t in continued(rows(made)[1], 3)] == [LONG_EN]
    [back] = o.convert_docx_to_srttxt([made])
    with open(back, encoding="utf-8") as f:
        [cue] = srt.parse(f.read())
    assert cue.content.replace("\n", " ") == LONG_EN


def ja_srt(*cues):
    return "\n".join(f"{n}\n00:00:{s} --> 00:00:{e}\n{text}\n" for n, (s, e, text) in enumerate(cues, 1))


@pytest.mark.parametrize(
    "ja, expected, note",
    [
        # a Japanese cue lost in the middle: the later ones stay beside their English cues
        (
            ja_srt(("01,100", "02,100", "一"), ("05,000", "06,000", "三")),
            [(1, "00:00:01,000", "一 "), (2, "00:00:03,000", ""), (3, "00:00:05,000", "三 ")],
            unmatched_note(
                3, 2, 1, 0, "英語 2番 0:00:03.000「Second line」", 'English cue 2 at 0:00:03.000: "Second line"'
            ),
        ),
        # one English cue split into two Japanese cues
        (
            ja_srt(("01,000", "01,500", "一、"), ("01,500", "02,000", "一。"), ("03,200", "04,700", "二")),
            [(1, "00:00:01,000", "一、 \n一。 "), (2, "00:00:03,000", "二 "), (3, "00:00:05,000", "")],
            unmatched_note(3, 3, 1, 0, "英語 3番 0:00:05.000「Third AI」", 'English cue 3 at 0:00:05.000: "Third AI"'),
        ),
        # a translation of another video: nothing overlaps
        (
            ja_srt(("10,000", "11,000", "古い")),
            [(1, "00:00:01,000", ""), (2, "00:00:03,000", ""), (3, "00:00:05,000", ""), (1, "00:00:10,000", "古い ")],
            (
                "英語3件と日本語1件の字幕に、時間の重なるものが一つもありません。"
                "相手のない字幕: 英語 1番 0:00:01.000「AI and AIR colour」、英語 2番 0:00:03.000「Second line」、"
                "英語 3番 0:00:05.000「Third AI」、日本語 1番 0:00:10.000「古い」。"
                "同じ動画の字幕か、タイムスタンプが合っているかを確かめてください。"
                "(No "
                "cue of the 3 English and 1 Japanese cues overlaps a cue of the other file "
                'in time: 3 English and 1 Japanese cues did not match: English cue 1 at 0:00:01.000: "AI and AIR '
                'colour", English cue 2 at 0:00:03.000: "Second line", English cue 3 at 0:00:05.000: "Third AI", '
                'Japanese cue 1 at 0:00:10.000: "古い". Check that both '
                "files are of the same video and that their timestamps agree.)"
            ),
        ),
        # the same times pair cue for cue, without a word
        (
            ja_srt(("01,000", "02,000", "一"), ("03,000", "04,500", "二"), ("05,000", "06,000", "三")),
            [(1, "00:00:01,000", "一 "), (2, "00:00:03,000", "二 "), (3, "00:00:05,000", "三 ")],
            None,
        ),
    ],
    ids=["cue-lost", "split", "old-paste", "same-times"],
)
def test_pair_rows_follow_the_times(app, capsys, page_warnings, ja, expected, note):
    path, df = p.create_excel_from_srt(app("talk.srt", EN_SRT), app("talk_ja.srt", ja), "", False)
    assert [(row[0], row[1], row[4]) for row in df.values.tolist()] == expected
    assert [(r[0], r[1], r[4] or "") for r in rows(path)[1][1:]] == expected
    english = [text for _, _, _, text, _ in df.values.tolist() if text]
    assert english == ["  AI and AIR colour   ", "Second line ", "Third AI "]
    assert page_warnings == ([note] if note else [])
    assert capsys.readouterr().out == (note + "\n" if note else "")


def test_the_note_names_cues_without_a_partner_by_their_own_numbers(app, page_warnings):
    ja = "11\n00:00:01,100 --> 00:00:02,100\n一\n\n12\n00:00:20,000 --> 00:00:21,000\n遅れた訳\n"
    p.create_excel_from_srt(app("talk.srt", EN_SRT), app("talk_ja.srt", ja), "", False)
    assert page_warnings == [
        unmatched_note(
            3,
            2,
            2,
            1,
            "英語 2番 0:00:03.000「Second line」、英語 3番 0:00:05.000「Third AI」、日本語 12番 0:00:20.000「遅れた訳」",
            'English cue 2 at 0:00:03.000: "Second line", English cue 3 at 0:00:05.000: "Third AI", '
            'Japanese cue 12 at 0:00:20.000: "遅れた訳"',
        )
    ]


def srt_at(texts, times):
    def clock(seconds):
        ms = round(seconds * 1000)
        return f"00:{ms // 60000:02d}:{ms // 1000 % 60:02d},{ms % 1000:03d}"

    return "\n".join(
        f"{n}\n{clock(s)} --> {clock(e)}\n{t}\n" for n, (t, (s, e)) in enumerate(zip(texts, times, strict=True), 1)
    )


# Eight English cues of about a second each, a tenth of a second apart.
EIGHT = [(1.0, 2.0), (2.1, 3.2), (3.3, 4.2), (4.3, 5.4), (5.5, 6.4), (6.5, 7.6), (7.7, 8.6), (8.7, 9.8)]


@pytest.mark.parametrize(
    "offset, lost",
    [(0.6, None), (1.0, None), (3.0, None), (-0.8, None), (1.0, 4)],
    ids=["0.6s-later", "1s-later", "3s-later", "0.8s-earlier", "1s-later-cue-lost"],
)
def test_a_japanese_file_on_a_moved_clock_pairs_cue_for_cue(app, page_warnings, offset, lost):
    keep = [k for k in range(8) if k != lost]
    en = app("talk.srt", srt_at([f"E{k}" for k in range(8)], EIGHT))
    ja_times = [(EIGHT[k][0] + offset, EIGHT[k][1] + offset) for k in keep]
    ja = app("talk_ja.srt", srt_at([f"日{k}" for k in keep], ja_times))
    path, df = p.create_excel_from_srt(en, ja, "", False)
    expected = [(k + 1, f"E{k} ", f"日{k} " if k != lost else None) for k in range(8)]
    assert [(r[0], r[3], r[4]) for r in rows(path)[1][1:]] == expected
    assert [(r[0], r[3], r[4] or None) for r in df.values.tolist()] == expected
    # the shift is named once; a lost cue is named as well
    shift = clock_note(f"{offset:.1f}", cue_for_cue=lost is None)
    assert page_warnings == (
        [shift]
        if lost is None
        else [shift, unmatched_note(8, 7, 1, 0, "英語 5番 0:00:05.500「E4」", 'English cue 5 at 0:00:05.500: "E4"')]
    )


@st.composite
def jittered_pair(draw):
    """English cues of 0.3 to 5 s up to 2 s apart, and a Japanese file of as many cues whose boundaries move by up
    to 0.5 s (less than half of the cue's length), in order and without overlaps."""
    en, t = [], draw(st.integers(500, 3000))
    for _ in range(draw(st.integers(2, 12))):
        length = draw(st.integers(300, 5000))
        en.append((t, t + length))
        t += length + draw(st.sampled_from([0, 0, draw(st.integers(1, 2000))]))
    ja = []
    for s, e in en:
        reach = min(500, (e - s) // 2 - 1)
        ja.append([s + draw(st.integers(-reach, reach)), e + draw(st.integers(-reach, reach))])
    for k in range(1, len(ja)):
        if ja[k - 1][1] > ja[k][0]:  # moved into each other: both meet between the English cues
            ja[k - 1][1] = ja[k][0] = (en[k - 1][1] + en[k][0]) // 2
    return en, [tuple(c) for c in ja]


@settings(max_examples=60, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(pair=jittered_pair())
@example(pair=([(1000, 4000), (4000, 4500)], [(1000, 4300), (4300, 4600)]))
def test_as_many_cues_each_overlapping_its_own_pair_by_position(app, page_warnings, pair):
    en_ms, ja_ms = pair
    seconds = [[(s / 1000, e / 1000) for s, e in cues] for cues in pair]
    en = app("talk.srt", srt_at([f"E{k}" for k in range(len(en_ms))], seconds[0]))
    ja = app("talk_ja.srt", srt_at([f"日{k}" for k in range(len(ja_ms))], seconds[1]))
    page_warnings.clear()
    _, df = p.create_excel_from_srt(en, ja, "", False)
    assert [(r[3], r[4]) for r in df.values.tolist()] == [(f"E{k} ", f"日{k} ") for k in range(len(en_ms))]
    assert page_warnings == []


def test_a_japanese_clock_drifting_slowly_pairs_cue_for_cue(app, page_warnings):
    # Thirty cues of 3 s, 0.2 s apart, the Japanese clock 0.5 % slow: every cue
    # still overlaps its own by more than 2.5 s.
    times = [(3.2 * k, 3.2 * k + 3) for k in range(30)]
    en = app("talk.srt", srt_at([f"E{k}" for k in range(30)], times))
    ja = app("talk_ja.srt", srt_at([f"日{k}" for k in range(30)], [(s * 1.005, e * 1.005) for s, e in times]))
    path, df = p.create_excel_from_srt(en, ja, "", False)
    assert [(r[0], r[3], r[4]) for r in rows(path)[1][1:]] == [(k + 1, f"E{k} ", f"日{k} ") for k in range(30)]
    assert page_warnings == []


def on_two_clocks(n, seed, rate, offset, lost):
    """English cues of 0.8 to 4 s, 0.1 to 1.5 s apart, from 40 s on, and the same cues on a Japanese clock that runs
    at `rate` from `offset` ms: ms of the English cues, ms of the Japanese ones, the rate, the offset, and the
    Japanese cue lost (or None)."""
    rng = random.Random(seed)
    en, t = [], 40000 + rng.randrange(5000)
    for _ in range(n):
        length = rng.randrange(800, 4000)
        en.append((t, t + length))
        t += length + rng.randrange(100, 1500)
    return en, [(round(s * rate + offset), round(e * rate + offset)) for s, e in en], rate, offset, lost


@st.composite
def clocks_apart(draw):
    """10 to 500 cues; rates of 0.95 to 1.05 (24 against 25 frames a second among them), offsets up to 30 s either
    way; a Japanese cue lost or none."""
    n = draw(st.integers(10, 500))
    rate = draw(st.sampled_from([1, 24 / 25, 25 / 24]) | st.floats(0.95, 1.05))
    offset = draw(st.sampled_from([0, 100, -100]) | st.integers(-30000, 30000))
    return on_two_clocks(n, draw(st.integers(0, 2**32)), rate, offset, draw(st.none() | st.integers(0, n - 1)))


CLOCK_NOTE = re.compile(
    r"\(The Japanese clock runs (?:([\d.]+) % (slow|fast))?(?: and )?(?:([\d.]+) s (late|early))?; paired "
    r"(cue for cue|by the times with that taken off)\.\)$"
)


@settings(max_examples=40, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(case=clocks_apart())
@example(case=on_two_clocks(60, 1, 25 / 24, 0, None))
@example(case=on_two_clocks(10, 2, 25 / 24, 0, None))
@example(case=on_two_clocks(30, 3, 1, 100, None))
@example(case=on_two_clocks(30, 4, 0.96, -20000, 7))
def test_a_japanese_clock_at_another_rate_and_start_pairs_cue_for_cue(app, page_warnings, case):
    en_ms, ja_ms, rate, offset, lost = case
    n = len(en_ms)
    keep = [k for k in range(n) if k != lost]
    seconds = [[(s / 1000, e / 1000) for s, e in cues] for cues in (en_ms, [ja_ms[k] for k in keep])]
    en = app("talk.srt", srt_at([f"E{k}" for k in range(n)], seconds[0]))
    ja = app("talk_ja.srt", srt_at([f"日{k}" for k in keep], seconds[1]))
    page_warnings.clear()
    _, df = p.create_excel_from_srt(en, ja, "", False)
    # every Japanese cue beside its own English cue; the lost one's English cue alone
    assert [(r[3], r[4] or "") for r in df.values.tolist()] == [
        (f"E{k} ", "" if k == lost else f"日{k} ") for k in range(n)
    ]
    # a shift taken is named once, with the rate and the offset the Japanese clock runs at
    shift = [w for w in page_warnings if CLOCK_NOTE.search(w)]
    assert len(shift) <= 1
    if shift:
        percent, slow, late_by, late = CLOCK_NOTE.search(shift[0]).groups()[:4]
        assert float(percent or 0) * (1 if slow != "fast" else -1) == pytest.approx((rate - 1) * 100, abs=0.06)
        assert float(late_by or 0) * (1 if late != "early" else -1) == pytest.approx(offset / 1000, abs=0.01)
    unmatched = [w for w in page_warnings if w not in shift]
    if lost is None:
        assert unmatched == []
    else:
        [note] = unmatched
        assert f"1 English and 0 Japanese cues did not match: English cue {lost + 1} at " in note


@pytest.mark.parametrize(
    "name, ja, texts, lost",
    [
        # timing lines with arrows the reader does not take: their cues' texts are named
        (
            "talk_ja.srt",
            "1\n00:00:01,000 -> 00:00:02,000\n一\n\n2\n00:00:03,000 → 00:00:04,500\n二\n\n"
            "3\n00:00:05,000 --> 00:00:06,000\n三\n",
            ["", "", "三 "],
            # the two timing lines are named with their reason before the lines of text
            "3行目「一」、7行目「二」",
        ),
        # a line before the first cue
        (
            "talk_ja.srt",
            "訳: 山田\n\n" + JA_SRT,
            ["AI 一つ目 ", "二つ目 ", ""],
            "1行目「訳: 山田」",
        ),
        # WebVTT: the header, a NOTE block and cue identifiers are no text; a stray block is
        (
            "talk_ja.vtt",
            "WEBVTT\nKind: captions\n\nNOTE 訳注\nメモ\n\nstray 迷子\n\nc1\n00:01.100 --> 00:02.100\n一\n",
            ["一 ", "", ""],
            "7行目「stray 迷子」",
        ),
        # everything in a cue: no word
        ("talk_ja.srt", JA_SRT, ["AI 一つ目 ", "二つ目 ", ""], None),
    ],
    ids=["broken-arrows", "line-before-first-cue", "vtt-structure", "all-placed"],
)
def test_pair_tab_names_the_lines_no_cue_holds(app, page_warnings, name, ja, texts, lost):
    en = EN_SRT.replace(",", ".") if name.endswith(".vtt") else EN_SRT
    en_path = app("talk" + name[-4:], ("WEBVTT\n\n" + en) if name.endswith(".vtt") else en)
    path, df = p.create_excel_from_srt(en_path, app(name, ja), "", False)
    assert [r[4] or "" for r in rows(path)[1][1:]] == texts
    ja_warnings = [w for w in page_warnings if name in w]
    assert ja_warnings == ([] if lost is None else [ja_warnings[0]])
    if lost is not None:
        assert ja_warnings[0].startswith(f"「{name}」の") and f"字幕に入っていません: {lost}。" in ja_warnings[0]
    if "00:00:01,000 -> " in ja:
        assert ja_warnings[0].startswith(
            "「talk_ja.srt」の2行目のタイムスタンプ「00:00:01,000 -> 00:00:02,000」を読めません（矢印は「-->」で書いて"
            "ください）。"
        )
        assert "6行目のタイムスタンプ「00:00:03,000 → 00:00:04,500」を読めません" in ja_warnings[0]


def _cue(number, timing, text):
    return f"{number}\n{timing}\n{text}\n\n"


@pytest.mark.parametrize(
    "name, ja, lost",
    [
        # a damaged arrow, "。" before the milliseconds, a full-width clock: the text after it
        # stays out of the cue above and is named
        (
            "talk_ja.srt",
            _cue(1, "00:00:01,000 --> 00:00:02,000", "一つ目")
            + _cue(2, "00:00:03,000 -> 00:00:04,000", "迷子の訳\n二行目")
            + _cue(3, "00:00:05,000 --> 00:00:06,000", "三つ目"),
            "7行目「迷子の訳」、8行目「二行目」",
        ),
        (
            "talk_ja.srt",
            _cue(1, "00:00:01,000 --> 00:00:02,000", "一つ目")
            + _cue(2, "00:00:03。000 --> 00:00:04,000", "迷子の訳")
            + _cue(3, "00:00:05,000 --> 00:00:06,000", "三つ目"),
            "7行目「迷子の訳」",
        ),
        (
            "talk_ja.srt",
            _cue(1, "00:00:01,000 --> 00:00:02,000", "一つ目")
            + _cue(2, "００：００：０３，０００ → ００：００：０４，０００", "迷子の訳")
            + _cue(3, "00:00:05,000 --> 00:00:06,000", "三つ目"),
            "7行目「迷子の訳」",
        ),
        # WebVTT, a cue identifier over a timing with another arrow and cue settings
        (
            "talk_ja.vtt",
            "WEBVTT\n\n"
            + _cue("c1", "00:00:01.000 --> 00:00:02.000", "一つ目")
            + _cue("c2", "00:00:03.000 ⇒ 00:00:04.000 align:start", "迷子の訳")
            + _cue("c3", "00:00:05.000 --> 00:00:06.000", "三つ目"),
            "9行目「迷子の訳」",
        ),
        # a time of two digits is text, not a damaged timing: the cue keeps it
        (
            "talk_ja.srt",
            _cue(1, "00:00:01,000 --> 00:00:02,000", "9:00 → 17:00\n一つ目")
            + _cue(2, "00:00:05,000 --> 00:00:06,000", "迷子の訳"),
            None,
        ),
    ],
    ids=["srt-arrow", "srt-maru", "srt-full-width", "vtt-arrow-with-id", "clock-in-text"],
)
def test_text_under_an_unreadable_timing_stays_out_of_the_cue_above(app, page_warnings, name, ja, lost):
    path, df = p.create_excel_from_srt(None, app(name, ja), "", False)
    cells = [r[3] or "" for r in rows(path)[1][1:]]
    if lost is None:
        assert any("迷子の訳" in c for c in cells) and page_warnings == []
        return
    assert len(cells) == 2 and cells[0].startswith("一つ目") and cells[1].startswith("三つ目")
    assert not any("迷子の訳" in c or "-->" in c or "→" in c or "⇒" in c for c in cells)
    [warning] = [w for w in page_warnings if name in w]
    assert "字幕に入っていません: " in warning and lost in warning
    assert not [w for w in page_warnings if "in no subtitle" in w and name not in w]  # the English file lost nothing


def test_files_of_different_formats_are_told_on_the_page(app, page_warnings):
    assert p.create_excel_from_srt(app("a.srt", EN_SRT), app("b.vtt", JA_VTT)) == (None, None)
    assert page_warnings == [
        "ファイル形式が一致しません: 英語の「a.srt」はSRT、日本語の「b.vtt」はWebVTTです。英語と日本語の字幕は同じ形式"
        "（どちらも .srt か、どちらも .vtt）でアップロードしてください。 (The formats do not match: the English a.srt is "
        "SRT, the Japanese b.vtt is WebVTT. Upload both subtitles in the same format, both .srt or both .vtt.)"
    ]


@pytest.mark.parametrize(
    "names, message",
    [
        (("a.srt", "b.vtt"), "ファイル形式が一致しません: 英語の「a.srt」はSRT、日本語の「b.vtt」はWebVTTです。"),
        (
            ("a.txt", "b.txt"),
            "ファイル形式が一致しません: 英語の「a.txt」はsrtでもvttでもないファイル、日本語の「b.txt」は",
        ),
        (
            ("a.txt", None),
            "入力に誤りがあります。「a.txt」はsrtでもvttでもありません。(Wrong input: a.txt is neither an .srt nor a .vtt file.)",
        ),
        (
            (None, "b.ass"),
            "入力に誤りがあります。「b.ass」はsrtでもvttでもありません。(Wrong input: b.ass is neither an .srt nor a .vtt file.)",
        ),
        ((None, None), ""),
        (("", ""), ""),
    ],
)
def test_unusable_input_gives_none_pair(app, capsys, page_warnings, names, message):
    paths = [app(n, EN_SRT) if n else n for n in names]
    assert p.create_excel_from_srt(*paths) == (None, None)
    out = capsys.readouterr().out
    assert (out.startswith(message) and out.count("\n") == 1) if message else out == ""
    assert [w[: len(message)] for w in page_warnings] == ([message] if message else [])
    assert os.listdir(app.runs) == []


def test_dictionary_is_read_first_and_only_when_asked(app, tmp_path):
    os.remove("replacements.csv")
    with pytest.raises(FileNotFoundError):
        p.create_excel_from_srt()
    path, df = p.create_excel_from_srt(app("talk.srt", EN_SRT), replace_word=False)
    assert df["English Subtitle"].tolist() == ["  AI and AIR colour   ", "Second line ", "Third AI "]


def no_cue(name):
    return (
        f"「{name}」に字幕のキューが見つかりません。番号とタイムスタンプの行（00:00:01,000 --> 00:00:02,000 "
        f"のような行）のあるsrt/vttファイルを選んでください。(No subtitle cue was found in {name}: choose a "
        "subtitle .srt or .vtt file with its numbers and timing lines.)"
    )


@pytest.mark.parametrize(
    "english, japanese, empty",
    [
        (("empty.srt", ""), None, "empty.srt"),
        (None, ("empty_ja.vtt", "WEBVTT\n\nNOTE only a note\n"), "empty_ja.vtt"),
        (("talk.srt", EN_SRT), ("talk_ja.srt", "\n\n"), "talk_ja.srt"),
        (("talk.vtt", "WEBVTT\n\n"), ("talk_ja.vtt", JA_VTT), "talk.vtt"),
    ],
    ids=["english-only", "japanese-only", "pair-japanese", "pair-english"],
)
def test_a_file_without_cues_makes_no_workbook(app, page_warnings, english, japanese, empty):
    paths = [app(*f) if f else None for f in (english, japanese)]
    assert p.create_excel_from_srt(*paths) == (None, None)
    assert page_warnings == [no_cue(empty)]
    assert os.listdir(app.runs) == []


def test_a_file_of_text_alone_names_its_lines_and_makes_no_workbook(app, page_warnings):
    assert p.create_excel_from_srt(app("notes.srt", "no cues here\n\n2\nmore\n")) == (None, None)
    assert len(page_warnings) == 2 and page_warnings[1] == no_cue("notes.srt")
    assert "1行目「no cues here」、3行目「2」、4行目「more」" in page_warnings[0]


def test_each_call_gets_its_own_run_folder(app):
    src = app("talk.srt", EN_SRT)
    first, _ = p.create_excel_from_srt(src)
    second, _ = p.create_excel_from_srt(src)
    assert os.path.dirname(first) != os.path.dirname(second)
    assert os.path.exists(first) and os.path.exists(second)


def test_parsers_are_looked_up_on_the_module(app, monkeypatch):
    seen = []

    def fake(path):
        seen.append(path)
        return [{"ID": 9, "Start": "s", "End": "e", "Text": "AI"}]

    monkeypatch.setattr(p, "parse_vtt", fake)
    _, df = p.create_excel_from_srt(app("x.vtt", ""), app("y.vtt", ""))
    assert len(seen) == 2 and df.values.tolist() == [[9, "s", "e", "machine insight", "AI"]]


@pytest.mark.parametrize(
    "text, expected",
    [
        ("AI AIR xAI AI.", "machine insight AIR xAI machine insight."),
        ("Plan A. Plan A.B", "Plan A. Plan noB"),
        ("colour/colours", "color/colours"),
    ],
)
def test_dictionary_rows_apply_in_order_with_word_boundaries(app, monkeypatch, text, expected):
    monkeypatch.setattr(p, "parse_srt", lambda path: [{"ID": 1, "Start": "s", "End": "e", "Text": text}])
    _, df = p.create_excel_from_srt(app("x.srt", ""))
    assert df["English Subtitle"].tolist() == [expected]


@pytest.mark.parametrize(
    "dictionary, error",
    [
        ("find,replace\nAI,\\q\n", re.error),
        ("find,replace\nlonely\n", IndexError),
        ("", ValueError),
    ],
)
def test_broken_dictionary_raises_and_writes_nothing(app, dictionary, error):
    with open("replacements.csv", "w", encoding="utf-8") as f:
        f.write(dictionary)
    with pytest.raises(error):
        p.create_excel_from_srt(app("talk.srt", EN_SRT))
    assert os.listdir(app.runs) == []


def test_a_temporary_directory_that_cannot_be_encoded_raises_a_unicode_error(app, monkeypatch):
    monkeypatch.setattr(tempfile, "tempdir", str(app.runs / "\udcff"))
    with pytest.raises(UnicodeEncodeError):
        p.create_excel_from_srt(app("talk.srt", EN_SRT))
    assert os.listdir(app.runs) == []
