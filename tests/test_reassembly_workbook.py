"""Cue triples from subtitle lines and the bilingual reassembly workbook."""

import os
import random

import openpyxl
import pytest

from conftest import clock_note, unmatched_note
from tab7 import regroup_ops as r


@pytest.mark.parametrize("end", ["\n", "\r\n", ""])
def test_a_cue_gives_one_triple_with_or_without_line_ends(end):
    lines = [
        s + end
        for s in ["1", "00:00:01,000 --> 00:00:02,500", "Hello", "world", "", "2", "0:00:03.000 --> 0:00:04.000", "Bye"]
    ]
    assert r.parse_segments(lines) == [("Hello world", 1.0, 2.5), ("Bye", 3.0, 4.0)]


def test_empty_input_gives_no_triple():
    assert r.parse_segments([]) == []


@pytest.mark.parametrize(
    "lines, expected",
    [
        # a blank line after a cue without text still gives it a triple
        (
            ["1", "0:00:01.000 --> 0:00:02.000", "", "2", "0:00:02.000 --> 0:00:03.000", "B"],
            [("", 1.0, 2.0), ("B", 2.0, 3.0)],
        ),
        (["1", "0:00:01.000 --> 0:00:02.000", "2", "0:00:02.000 --> 0:00:03.000", "B"], [("B", 2.0, 3.0)]),
        # so does a blank line after the last cue without text, with or without line ends; without a line after
        # its timing it gives none, as before another cue
        (
            ["1", "0:00:01.000 --> 0:00:02.000", "A", "", "2", "0:00:02.000 --> 0:00:03.000", ""],
            [("A", 1.0, 2.0), ("", 2.0, 3.0)],
        ),
        (["1\n", "0:00:01.000 --> 0:00:02.000\n", "\n"], [("", 1.0, 2.0)]),
        (["1", "0:00:01.000 --> 0:00:02.000", "A", "", "2", "0:00:02.000 --> 0:00:03.000"], [("A", 1.0, 2.0)]),
        # text before the first cue has no times; a leftover WEBVTT header is no text
        (["Notes", "", "1", "0:00:01.000 --> 0:00:02.000", "A"], [("Notes", None, None), ("A", 1.0, 2.0)]),
        (["WEBVTT", "", "1", "0:00:01.000 --> 0:00:02.000", "A"], [("A", 1.0, 2.0)]),
        # a blank line inside a cue's text
        (["1", "0:00:01.000 --> 0:00:02.000", "A", "", "B"], [("A  B", 1.0, 2.0)]),
        # a digits-only text line is text, not a cue number
        (
            [
                "1",
                "00:00:01,000 --> 00:00:02,000",
                "The year was",
                "1984",
                "",
                "2",
                "00:00:02,000 --> 00:00:03,000",
                "B",
            ],
            [("The year was 1984", 1.0, 2.0), ("B", 2.0, 3.0)],
        ),
        # a byte-order mark is no text
        (["\ufeff1", "00:00:01,000 --> 00:00:02,000", "A"], [("A", 1.0, 2.0)]),
        # cue settings after the end time
        (["1", "00:00:01.000 --> 00:00:02.000 align:start", "A"], [("A", 1.0, 2.0)]),
        # WebVTT cues without number lines, one of them written without blanks around the arrow
        (
            ["00:00:01.000 --> 00:00:02.000", "A", "", "00:00:02.000-->00:00:03.000", "B"],
            [("A", 1.0, 2.0), ("B", 2.0, 3.0)],
        ),
        # text after a NOTE block inside the file is the text of the cue before it, in its place (a blank
        # line between them leaves two blanks, as inside a cue)
        (
            [
                "WEBVTT",
                "",
                "1",
                "00:01.000 --> 00:02.000",
                "A",
                "",
                "NOTE x",
                "y",
                "",
                "Z",
                "",
                "2",
                "00:02.000 --> 00:03.000",
                "B",
            ],
            [("A  Z", 1.0, 2.0), ("B", 2.0, 3.0)],
        ),
        # a cue identifier that is not a number is not text
        (
            ["intro", "00:01.000 --> 00:02.000", "A", "", "outro", "00:02.000 --> 00:03.000", "B"],
            [("A", 1.0, 2.0), ("B", 2.0, 3.0)],
        ),
    ],
)
def test_parse_segments_cases(lines, expected):
    assert r.parse_segments(lines) == expected


def test_an_unreadable_timing_line_costs_no_cue(capsys):
    lines = [
        "1",
        "00:00:01,000 --> 00:00:02,000",
        "A",
        "",
        "2",
        "00:00:xx,000 --> 00:00:03,000",
        "B",
        "",
        "3",
        "00:00:03,000 --> 00:00:04,000",
        "C",
    ]
    assert r.parse_segments(lines) == [("A", 1.0, 2.0), ("B", None, None), ("C", 3.0, 4.0)]
    out = capsys.readouterr().out
    assert out.startswith("Error parsing time: ['00:00:xx,000', '00:00:03,000'], Error converting time: 00:00:xx,000, ")
    assert out.count("\n") == 1


def test_parse_segments_refuses_non_text_lines():
    with pytest.raises(AttributeError):
        r.parse_segments([1])


def write(path, text, newline="\n"):
    with open(path, "w", encoding="utf-8", newline=newline) as f:
        f.write(text)
    return str(path)


def clock(seconds):
    ms = round(seconds * 1000)
    return f"00:{ms // 60000:02d}:{ms // 1000 % 60:02d},{ms % 1000:03d}"


def srt_text(texts, times=None):
    """Cues numbered from 1 at (start, end) seconds; a whole-number end means half a second after it.
    By default cue n runs from n to n + 1.5 seconds."""
    times = times or [(i, i + 1) for i in range(1, len(texts) + 1)]
    blocks = []
    for n, (text, (s, e)) in enumerate(zip(texts, times, strict=True), 1):
        end = e + 0.5 if isinstance(e, int) else e
        blocks.append(f"{n}\n{clock(s)} --> {clock(end)}\n{text}\n")
    return "\n".join(blocks)


def sheet_rows(path):
    ws = openpyxl.load_workbook(path)["Subtitles"]
    return [tuple(c.value for c in row) for row in ws.iter_rows()]


def test_workbook_pairs_cues_by_position_with_vtt_times(tmp_path, capsys):
    en = write(tmp_path / "clip_ed.srt", srt_text(["One.", "Two.", "Three."]))
    ja = write(tmp_path / "clip_ed_ja.srt", srt_text(["一。", "二。", "三。"]), newline="\r\n")
    path = r.create_excel(en, ja)
    assert path == str(tmp_path / "clip_ed.xlsx")
    assert sheet_rows(path) == [
        ("ID", "Start", "End", "English Subtitle", "Japanese Subtitle"),
        (1, "0:00:01.000", "0:00:02.500", "One.", "一。"),
        (2, "0:00:02.000", "0:00:03.500", "Two.", "二。"),
        (3, "0:00:03.000", "0:00:04.500", "Three.", "三。"),
    ]
    ws = openpyxl.load_workbook(path)["Subtitles"]
    assert [ws.column_dimensions[c].width for c in "ABCDE"] == [7, 25, 25, 90, 90]
    assert ws["A2"].alignment.horizontal == "right" and ws["B2"].alignment.horizontal == "center"
    assert ws["E4"].alignment.horizontal == "left" and ws["E4"].alignment.vertical == "center"
    assert ws.row_dimensions[3].height == 30
    assert ws["C1"].font.bold and ws["C1"].fill.start_color.rgb.endswith("DAEEF3")
    assert capsys.readouterr().out == ""


EN_TIMES = [(1.0, 2.5), (3.0, 4.5), (5.0, 6.5)]


@pytest.mark.parametrize(
    "ja_texts, ja_times, rows, note",
    [
        # the translation moved a time by 300 ms
        (
            ["一。", "二。", "三。"],
            [(1.0, 2.5), (3.3, 4.8), (5.0, 6.5)],
            [
                (1, "0:00:01.000", "One.", "一。"),
                (2, "0:00:03.000", "Two.", "二。"),
                (3, "0:00:05.000", "Three.", "三。"),
            ],
            None,
        ),
        # the second Japanese cue was lost: its English cue keeps an empty cell
        (
            ["一。", "三。"],
            [(1.0, 2.5), (5.0, 6.5)],
            [
                (1, "0:00:01.000", "One.", "一。"),
                (2, "0:00:03.000", "Two.", None),
                (3, "0:00:05.000", "Three.", "三。"),
            ],
            unmatched_note(3, 2, 1, 0, "英語 2番 0:00:03.000「Two.」", 'English cue 2 at 0:00:03.000: "Two."'),
        ),
        # a Japanese cue more than the English ones
        (
            ["一。", "二。", "三。", "四。"],
            [(1.0, 2.5), (3.0, 4.5), (5.0, 6.5), (7.0, 8.0)],
            [
                (1, "0:00:01.000", "One.", "一。"),
                (2, "0:00:03.000", "Two.", "二。"),
                (3, "0:00:05.000", "Three.", "三。"),
                (None, "0:00:07.000", None, "四。"),
            ],
            unmatched_note(3, 4, 0, 1, "日本語 4番 0:00:07.000「四。」", 'Japanese cue 4 at 0:00:07.000: "四。"'),
        ),
        # an old paste made for another upload: nothing overlaps, every cue keeps its own row, in time order
        (
            ["古い一。", "古い二。"],
            [(0.0, 0.5), (2.6, 2.9)],
            [
                (None, "0:00:00.000", None, "古い一。"),
                (1, "0:00:01.000", "One.", None),
                (None, "0:00:02.600", None, "古い二。"),
                (2, "0:00:03.000", "Two.", None),
                (3, "0:00:05.000", "Three.", None),
            ],
            (
                "英語3件と日本語2件の字幕に、時間の重なるものが一つもありません。"
                "相手のない字幕: 英語 1番 0:00:01.000「One.」、英語 2番 0:00:03.000「Two.」、"
                "英語 3番 0:00:05.000「Three.」、日本語 1番 0:00:00.000「古い一。」、日本語 2番 0:00:02.600「古い二。」。"
                "同じ動画の字幕か、タイムスタンプが合っているかを確かめてください。"
                "(No "
                "cue of the 3 English and 2 Japanese cues overlaps a cue of the other file "
                'in time: 3 English and 2 Japanese cues did not match: English cue 1 at 0:00:01.000: "One.", '
                'English cue 2 at 0:00:03.000: "Two.", English cue 3 at 0:00:05.000: "Three.", '
                'Japanese cue 1 at 0:00:00.000: "古い一。", Japanese cue 2 at 0:00:02.600: "古い二。". Check that both '
                "files are of the same video and that their timestamps agree.)"
            ),
        ),
        # the caption split made two Japanese cues of the first English cue: they share its row
        (
            ["一、", "一。", "二。", "三。"],
            [(1.0, 1.8), (1.8, 2.5), (3.0, 4.5), (5.0, 6.5)],
            [
                (1, "0:00:01.000", "One.", "一、\n一。"),
                (2, "0:00:03.000", "Two.", "二。"),
                (3, "0:00:05.000", "Three.", "三。"),
            ],
            None,
        ),
    ],
    ids=["time-moved", "cue-lost", "cue-added", "old-paste", "split"],
)
def test_cues_are_paired_by_their_times(tmp_path, capsys, page_warnings, ja_texts, ja_times, rows, note):
    en = write(tmp_path / "clip_ed.srt", srt_text(["One.", "Two.", "Three."], EN_TIMES))
    ja = write(tmp_path / "clip_ed_ja.srt", srt_text(ja_texts, ja_times))
    got = sheet_rows(r.create_excel(en, ja))[1:]
    assert [(row[0], row[1], row[3], row[4]) for row in got] == rows
    assert all(type(row[0]) in (int, type(None)) for row in got)
    assert page_warnings == ([note] if note else [])
    assert capsys.readouterr().out == (note + "\n" if note else "")


# Eight English cues of about a second each, a tenth of a second apart.
EIGHT = [(1.0, 2.0), (2.1, 3.2), (3.3, 4.2), (4.3, 5.4), (5.5, 6.4), (6.5, 7.6), (7.7, 8.6), (8.7, 9.8)]
EIGHT_EN = [f"E{k}." for k in range(1, 9)]
EIGHT_JA = [f"日{k}。" for k in range(1, 9)]


@pytest.mark.parametrize(
    "offset, lost",
    [(0.6, None), (1.0, None), (3.0, None), (-0.8, None), (1.0, 4)],
    ids=["0.6s-later", "1s-later", "3s-later", "0.8s-earlier", "1s-later-cue-lost"],
)
def test_a_japanese_file_on_a_moved_clock_pairs_cue_for_cue(tmp_path, page_warnings, offset, lost):
    keep = [k for k in range(8) if k != lost]
    en = write(tmp_path / "clip_ed.srt", srt_text(EIGHT_EN, EIGHT))
    ja_times = [(EIGHT[k][0] + offset, EIGHT[k][1] + offset) for k in keep]
    ja = write(tmp_path / "clip_ed_ja.srt", srt_text([EIGHT_JA[k] for k in keep], ja_times))
    got = sheet_rows(r.create_excel(en, ja))[1:]
    assert [(row[0], row[3], row[4]) for row in got] == [
        (k + 1, EIGHT_EN[k], EIGHT_JA[k] if k != lost else None) for k in range(8)
    ]
    # the shift is named once; a lost cue is named as well
    shift = clock_note(f"{offset:.1f}", cue_for_cue=lost is None)
    assert page_warnings == (
        [shift]
        if lost is None
        else [shift, unmatched_note(8, 7, 1, 0, "英語 5番 0:00:05.500「E5.」", 'English cue 5 at 0:00:05.500: "E5."')]
    )


def test_a_japanese_clock_drifting_slowly_pairs_cue_for_cue(tmp_path, page_warnings):
    # Thirty cues of 3 s, 0.2 s apart, the Japanese clock 0.5 % slow: every cue
    # still overlaps its own by more than 2.5 s.
    times = [(3.2 * k, 3.2 * k + 3) for k in range(30)]
    en = write(tmp_path / "clip_ed.srt", srt_text([f"E{k}." for k in range(30)], times))
    ja_times = [(s * 1.005, e * 1.005) for s, e in times]
    ja = write(tmp_path / "clip_ed_ja.srt", srt_text([f"日{k}。" for k in range(30)], ja_times))
    got = sheet_rows(r.create_excel(en, ja))[1:]
    assert [(row[0], row[3], row[4]) for row in got] == [(k + 1, f"E{k}.", f"日{k}。") for k in range(30)]
    assert page_warnings == []


@pytest.mark.parametrize("n", [10, 60])
def test_a_japanese_file_timed_at_25_frames_against_24_pairs_cue_for_cue(tmp_path, page_warnings, n):
    # cues of 0.8 to 4 s, 0.1 to 1.5 s apart; every Japanese time 25/24 of the English one
    rng, times, t = random.Random(n), [], 40.0
    for _ in range(n):
        length = rng.randrange(800, 4000) / 1000
        times.append((t, t + length))
        t += length + rng.randrange(100, 1500) / 1000
    en = write(tmp_path / "clip_ed.srt", srt_text([f"E{k}." for k in range(n)], times))
    ja_times = [(s * 25 / 24, e * 25 / 24) for s, e in times]
    ja = write(tmp_path / "clip_ed_ja.srt", srt_text([f"日{k}。" for k in range(n)], ja_times))
    got = sheet_rows(r.create_excel(en, ja))[1:]
    assert [(row[0], row[3], row[4]) for row in got] == [(k + 1, f"E{k}.", f"日{k}。") for k in range(n)]
    assert page_warnings == [clock_note(None, "4.2")]


def test_english_cue_without_time_is_skipped_and_its_japanese_cue_keeps_a_row(tmp_path, capsys):
    text = srt_text(["One.", "Two.", "Three."]).replace("00:00:02,000 -->", "00:00:0x,000 -->")
    en = write(tmp_path / "clip_ed.srt", text)
    ja = write(tmp_path / "clip_ed_ja.srt", srt_text(["一。", "二。", "三。"]))
    rows = sheet_rows(r.create_excel(en, ja))
    assert [(row[0], row[3], row[4]) for row in rows[1:]] == [
        (1, "One.", "一。"),
        (None, None, "二。"),
        (3, "Three.", "三。"),
    ]
    assert capsys.readouterr().out.count("Skipping segment due to missing time: Two.\n") == 1


def test_english_cues_whose_times_cannot_be_read_are_told_on_the_page(tmp_path, page_warnings):
    text = srt_text(["One.", "Two.", "Three."]).replace("00:00:02,000 -->", "00:00:0x,000 -->")
    en = write(tmp_path / "clip_ed.srt", text)
    ja = write(tmp_path / "clip_ed_ja.srt", srt_text(["一。", "二。", "三。"]))
    r.create_excel(en, ja)
    assert any(w.startswith("Error parsing time: ['00:00:0x,000'") for w in page_warnings), page_warnings
    assert any(w.startswith("英語の字幕ファイルに時刻の読めない字幕があり") and '"Two."' in w for w in page_warnings), (
        page_warnings
    )


def test_identical_english_cues_keep_distinct_ids(tmp_path):
    en = write(tmp_path / "clip_ed.srt", srt_text(["Yes.", "Yes."], [(1, 2), (1, 2)]))
    ja = write(tmp_path / "clip_ed_ja.srt", srt_text(["はい。", "ええ。"], [(1, 2), (1, 2)]))
    assert [row[0] for row in sheet_rows(r.create_excel(en, ja))[1:]] == [1, 2]


@pytest.mark.parametrize("en_name", ["clip_ed.vtt", "clip_ed.VTT"])
def test_vtt_english_file_with_srt_japanese_file(tmp_path, en_name):
    en = write(
        tmp_path / en_name,
        "WEBVTT\n\nNOTE a note\n\n1\n0:00:01.000 --> 0:00:02.500\nOne.\n\n2\n0:00:02.000 --> 0:00:03.500\nTwo.\n",
    )
    ja = write(tmp_path / "clip_ed_ja.srt", srt_text(["一。", "二。"]))
    path = r.create_excel(en, ja)
    assert path == str(tmp_path / "clip_ed.xlsx")
    assert [row[3:] for row in sheet_rows(path)[1:]] == [("One.", "一。"), ("Two.", "二。")]


def test_no_row_gives_an_empty_styled_sheet(tmp_path):
    en = write(tmp_path / "notes.txt", "1\n00:00:01,000 --> 00:00:02,000\nOne.\n")
    ja = write(tmp_path / "clip_ja.srt", srt_text(["一。"]))
    path = r.create_excel(en, ja)
    assert path == str(tmp_path / "notes.xlsx")
    ws = openpyxl.load_workbook(path)["Subtitles"]
    assert ws["A1"].value is None and ws.max_row == 1 and ws.max_column == 1
    assert ws["A1"].font.bold and ws["A1"].fill.fill_type == "solid"
    assert [ws.column_dimensions[c].width for c in "ABCDE"] == [7, 25, 25, 90, 90]


def test_a_second_call_replaces_the_workbook(tmp_path):
    en = write(tmp_path / "clip_ed.srt", srt_text(["One."]))
    ja = write(tmp_path / "clip_ed_ja.srt", srt_text(["一。"]))
    r.create_excel(en, ja)
    write(ja, srt_text(["いち。"]))
    assert sheet_rows(r.create_excel(en, ja))[1][4] == "いち。"
    assert sorted(os.listdir(tmp_path)) == ["clip_ed.srt", "clip_ed.xlsx", "clip_ed_ja.srt"]


def test_bad_inputs_raise_and_write_no_workbook(tmp_path):
    en = write(tmp_path / "clip_ed.srt", srt_text(["One."]))
    bad = tmp_path / "clip_ed_ja.srt"
    bad.write_bytes(b"1\n00:00:01,000 --> 00:00:02,000\n\xff\n")
    with pytest.raises(UnicodeDecodeError):
        r.create_excel(en, str(bad))
    with pytest.raises(FileNotFoundError):
        r.create_excel(str(tmp_path / "missing.srt"), en)
    with pytest.raises(ValueError, match="Unsupported file format"):
        r.create_excel(en, write(tmp_path / "clip_ja.txt", "x"))
    assert not list(tmp_path.glob("*.xlsx"))


def test_parse_segments_gives_the_times_convert_time_to_seconds_gives():
    times = ["00:01:59,123", "00:07:59,333", "0:00:01.5", "01:02.250"]
    lines = [f"{i + 1}\n{a} --> {b}\nA\n\n" for i, (a, b) in enumerate(zip(times, times[1:], strict=False))]
    triples = r.parse_segments("".join(lines).splitlines())
    assert [(s, e) for _, s, e in triples] == [
        (r.convert_time_to_seconds(a), r.convert_time_to_seconds(b)) for a, b in zip(times, times[1:], strict=False)
    ]


@pytest.mark.parametrize(
    "timing, reason",
    [
        ("-00:00:01,000 --> 00:00:02,000", "負の時刻です (a negative time)"),
        (
            "1000000000:00:01,000 --> 1000000000:00:02,000",
            "時間の桁が多すぎます（9桁まで） (hours of more than nine digits)",
        ),
    ],
)
def test_parse_segments_names_what_the_reader_refuses(timing, reason, capsys):
    assert r.parse_segments(["1", timing, "A"]) == [("A", None, None)]
    assert capsys.readouterr().out.rstrip("\n").endswith(f"Error converting time: {timing}, {reason}")
