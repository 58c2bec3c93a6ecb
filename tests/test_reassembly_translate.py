"""The translate button: a pasted translation becomes Japanese subtitles, split
captions and the bilingual workbook."""

import itertools
import os
import re
import tempfile

import openpyxl
import pytest
import srt

from conftest import ROOT
from tab7 import regroup_ops as r
from tab8 import kuten_ops as k


@pytest.fixture
def tmp_root(tmp_path, monkeypatch):
    root = tmp_path / "tmp"
    root.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(root))
    monkeypatch.chdir(ROOT)  # the dictionaries live in the application's folder
    return root


def write(path, text):
    path.write_text(text, encoding="utf-8")
    return str(path)


REGROUPED_SRT = "1\n00:00:01,000 --> 00:00:02,000\nHello.\n\n2\n00:00:02,000 --> 00:00:03,500\nHow are you?\n"
PASTED_SRT = "1\n00:00:01,000 --> 00:00:02,000\nこんにちは。\n\n2\n00:00:02,000 --> 00:00:03,500\nお元気ですか？\n"


@pytest.mark.parametrize("missing", [0, 1, 2])
def test_a_missing_value_gives_none_and_writes_nothing(tmp_root, missing):
    args = ["clip.srt", PASTED_SRT, "clip_ed.srt"]
    args[missing] = None
    assert r.vtt_translate(*args) is None
    assert os.listdir(tmp_root) == []


def test_srt_translation_gives_the_three_files(tmp_path, tmp_root):
    regrouped = write(tmp_path / "clip_ed.srt", REGROUPED_SRT)
    ja, split, workbook = r.vtt_translate("/uploads/clip.srt", PASTED_SRT, regrouped)
    assert os.path.basename(ja) == "clip_ed_ja.srt" and os.path.dirname(os.path.dirname(ja)) == str(tmp_root)
    assert open(ja, encoding="utf-8").read() == r.correct_srt_format_from_text(PASTED_SRT) + "\n"
    assert os.path.basename(split) == "clip_ed_sp_ja.srt"
    assert workbook == str(tmp_path / "clip_ed.xlsx")
    ws = openpyxl.load_workbook(workbook)["Subtitles"]
    assert [c.value for c in ws[2]] == [1, "0:00:01.000", "0:00:02.000", "Hello.", "こんにちは。"]


@pytest.mark.parametrize("upload, name", [("clip.vtt", "clip_ed_ja.vtt"), ("Talk.VTT", "Talk_ed_ja.vtt")])
def test_vtt_translation(tmp_path, tmp_root, upload, name):
    regrouped = write(tmp_path / "clip_ed.vtt", "WEBVTT\n\n1\n0:00:01.000 --> 0:00:02.000\nHello.\n")
    ja, split, workbook = r.vtt_translate(upload, "1 0:00:01.000 - -> 0:00:02.000 こんにちは。元気？", regrouped)
    assert os.path.basename(ja) == name
    assert open(ja, encoding="utf-8").read() == "WEBVTT\n\n1\n0:00:01.000 --> 0:00:02.000\nこんにちは。元気？\n"
    assert os.path.basename(split) == name.replace("_ed_ja", "_ed_sp_ja")
    assert open(split, encoding="utf-8").read().count("-->") == 2


@pytest.mark.parametrize(
    "upload, name", [("a.b.srt", "a.b_ed_ja.srt"), ("Talk.SRT", "Talk_ed_ja.srt"), ("x/Clip.Srt", "Clip_ed_ja.srt")]
)
def test_upload_names(tmp_path, tmp_root, upload, name):
    regrouped = write(tmp_path / "clip_ed.srt", REGROUPED_SRT)
    ja, split, _ = r.vtt_translate(upload, PASTED_SRT, regrouped)
    assert os.path.basename(ja) == name
    assert split.endswith("_sp_ja.srt")


def test_unsupported_upload_is_refused_before_anything_is_written(tmp_path, tmp_root):
    with pytest.raises(ValueError, match="Unsupported file format"):
        r.vtt_translate("notes.txt", PASTED_SRT, write(tmp_path / "clip_ed.srt", REGROUPED_SRT))
    assert os.listdir(tmp_root) == []


@pytest.mark.parametrize("upload", ["clip.srt", "clip.vtt"])
@pytest.mark.parametrize("pasted", ["", "ありがとうございました。", "ID\tStart\tEnd\tJapanese\n"])
def test_paste_without_cues_is_refused_and_writes_nothing(tmp_path, tmp_root, upload, pasted):
    with pytest.raises(ValueError, match="No subtitle cue"):
        r.vtt_translate(upload, pasted, write(tmp_path / "clip_ed.srt", REGROUPED_SRT))
    assert os.listdir(tmp_root) == []


def test_header_row_of_a_pasted_table_is_no_cue(tmp_path, tmp_root):
    table = (
        "ID\tStart\tEnd\tJapanese Subtitle\n1\t00:00:01,000\t00:00:02,000\tこんにちは。\n"
        "2\t00:00:02,000\t00:00:03,500\tお元気ですか？\n"
    )
    ja, _, workbook = r.vtt_translate("clip.srt", table, write(tmp_path / "clip_ed.srt", REGROUPED_SRT))
    assert open(ja, encoding="utf-8").read() == PASTED_SRT.rstrip("\n") + "\n"
    ws = openpyxl.load_workbook(workbook)["Subtitles"]
    assert [(row[3].value, row[4].value) for row in ws.iter_rows(min_row=2)] == [
        ("Hello.", "こんにちは。"),
        ("How are you?", "お元気ですか？"),
    ]


def test_handler_calls_its_partners_through_the_module(tmp_path, tmp_root, monkeypatch):
    calls = []
    monkeypatch.setattr(
        r, "correct_srt_format_from_text", lambda t: calls.append(("fix", t)) or "1\n00:00:01,000 --> 00:00:02,000\nX"
    )
    monkeypatch.setattr(r, "create_excel", lambda en, ja: calls.append(("excel", en, ja)) or "book.xlsx")
    monkeypatch.setattr(k, "process_files", lambda files: calls.append(("split", files)) or ["split.srt", "other"])
    result = r.vtt_translate("clip.srt", "pasted", "clip_ed.srt")
    assert result == [result[0], "split.srt", "book.xlsx"]
    assert calls == [("fix", "pasted"), ("excel", "clip_ed.srt", result[0]), ("split", [result[0]])]


ENGLISH_SRT = """1
00:00:01,000 --> 00:00:04,000
Welcome to the workshop. Today we will

2
00:00:04,000 --> 00:00:07,000
learn how subtitles are made.

3
00:00:07,000 --> 00:00:10,500
Why do timings matter? They keep

4
00:00:10,500 --> 00:00:13,000
the viewer in sync with the speaker.

5
00:00:13,000 --> 00:00:15,000
Let us begin. First, open the editor.
"""

JAPANESE = {
    "Welcome to the workshop.": "ワークショップへようこそ。",
    "Today we will learn how subtitles are made.": "今日は字幕の作り方を学びます。",
    "Why do timings matter?": "なぜタイミングが大切なのでしょうか？",
    "They keep the viewer in sync with the speaker.": "視聴者を話し手と「同期」させてくれるからです。",
    "Let us begin.": "始めましょう。",
    "First, open the editor.": "まず、エディタを開きます。準備はいいですか？",
}


def damaged_srt_paste(cues):
    """The Japanese SRT text as a translation service hands it back: line breaks
    lost, spaces inside times and around ':' and ',', '、' before the
    milliseconds, arrows broken."""
    parts = []
    for n, cue in enumerate(cues):
        start = srt.timedelta_to_srt_timestamp(cue.start)
        end = srt.timedelta_to_srt_timestamp(cue.end)
        if n % 3 == 0:
            start = start.replace(":", " : ").replace(",", " , ")
        elif n % 3 == 1:
            start = start.replace(",", "、")
            end = end.replace(":", ": ")
        arrow = "- ->" if n % 2 else "-->"
        parts.append(f"{cue.index} {start} {arrow} {end} {JAPANESE[cue.content]}")
    return " ".join(parts)


def test_round_trip_through_the_public_functions(tmp_path, tmp_root):
    upload = write(tmp_path / "lesson.srt", ENGLISH_SRT)
    preview, files, regrouped, table = r.process_file(upload)
    english = list(srt.parse(open(regrouped, encoding="utf-8").read()))
    assert [c.content for c in english] == list(JAPANESE)

    ja_path, split_path, workbook = r.vtt_translate(upload, damaged_srt_paste(english), regrouped)

    japanese = list(srt.parse(open(ja_path, encoding="utf-8").read()))
    assert [(c.start, c.end) for c in japanese] == [(c.start, c.end) for c in english]
    assert [c.content for c in japanese] == [JAPANESE[c.content] for c in english]

    pieces = list(srt.parse(open(split_path, encoding="utf-8").read()))
    assert len(pieces) > len(japanese)
    for a, b in itertools.pairwise(pieces):
        assert a.end <= b.start
    by_caption = {}
    for p in pieces:
        assert p.start < p.end
        owner = [c for c in japanese if c.start <= p.start and p.end <= c.end]
        assert len(owner) == 1
        by_caption.setdefault(owner[0].index, []).append(p.content)
    for c in japanese:
        assert "".join(by_caption[c.index]) == c.content
        assert re.search(r"[。？?]」?$", by_caption[c.index][0])

    ws = openpyxl.load_workbook(workbook)["Subtitles"]
    rows = [tuple(cell.value for cell in row) for row in ws.iter_rows(values_only=False)]
    assert rows[0] == ("ID", "Start", "End", "English Subtitle", "Japanese Subtitle")
    assert rows[1:] == [
        (
            n,
            r.convert_seconds_to_time(c.start.total_seconds()),
            r.convert_seconds_to_time(c.end.total_seconds()),
            c.content,
            JAPANESE[c.content],
        )
        for n, c in enumerate(english, 1)
    ]


def test_vtt_round_trip(tmp_path, tmp_root):
    upload = write(tmp_path / "lesson.vtt", "WEBVTT\n\n" + re.sub(r"(\d),(\d)", r"\1.\2", ENGLISH_SRT))
    regrouped = r.process_file(upload)[2]
    english = [c for c in r.parse_segments(open(regrouped, encoding="utf-8").read().splitlines()) if c[1] is not None]
    blocks = [b.strip().split("\n") for b in open(regrouped, encoding="utf-8").read().split("\n\n")[1:] if b.strip()]
    paste = " ".join(
        f"{num} {timing.replace(':', ' : ').replace('-->', '- ->')} {JAPANESE[text]}" for num, timing, text in blocks
    )
    ja_path, split_path, workbook = r.vtt_translate(upload, paste, regrouped)
    caps = k.parse_vtt_file(ja_path)
    assert [(c["start"].total_seconds(), c["end"].total_seconds()) for c in caps] == [(c[1], c[2]) for c in english]
    assert [c["text"].strip() for c in caps] == [JAPANESE[c[0]] for c in english]
    split = k.parse_vtt_file(split_path)
    assert split[-1]["end"] == caps[-1]["end"] and len(split) > len(caps)
    ws = openpyxl.load_workbook(workbook)["Subtitles"]
    assert [row[4].value for row in ws.iter_rows(min_row=2)] == [JAPANESE[c[0]] for c in english]


THREE_SRT = REGROUPED_SRT + "\n3\n00:00:03,500 --> 00:00:05,000\nBye.\n"
THREE_VTT = "WEBVTT\n\n" + re.sub(r"0(\d:\d\d:\d\d),(\d)", r"\1.\2", THREE_SRT)
THREE_JA = ["こんにちは。", "お元気ですか？", "さようなら。"]


def paired_rows(workbook):
    ws = openpyxl.load_workbook(workbook)["Subtitles"]
    return [(row[0].value, row[3].value, row[4].value) for row in ws.iter_rows(min_row=2)]


def expected_japanese_file(upload):
    """The Japanese subtitle file of THREE_JA at the times of THREE_SRT."""
    if upload.endswith(".srt"):
        timings = ["00:00:01,000 --> 00:00:02,000", "00:00:02,000 --> 00:00:03,500", "00:00:03,500 --> 00:00:05,000"]
        header = ""
    else:
        timings = ["0:00:01.000 --> 0:00:02.000", "0:00:02.000 --> 0:00:03.500", "0:00:03.500 --> 0:00:05.000"]
        header = "WEBVTT\n\n"
    return header + "\n\n".join(f"{n}\n{t}\n{ja}" for n, t, ja in zip("123", timings, THREE_JA, strict=True)) + "\n"


def assert_three_cues_kept(tmp_path, upload, pasted):
    """The paste of the three cues gives the expected Japanese file and a
    workbook with each Japanese text beside its own English cue; gives the
    split captions' file."""
    regrouped = write(tmp_path / ("clip_ed" + upload[-4:]), THREE_VTT if upload.endswith(".vtt") else THREE_SRT)
    ja, split, workbook = r.vtt_translate(upload, pasted, regrouped)
    assert open(ja, encoding="utf-8").read() == expected_japanese_file(upload)
    assert paired_rows(workbook) == [
        (1, "Hello.", THREE_JA[0]),
        (2, "How are you?", THREE_JA[1]),
        (3, "Bye.", THREE_JA[2]),
    ]
    return split


@pytest.mark.parametrize(
    "upload, pasted",
    [
        # a table whose second row has full-width digits in its times
        (
            "clip.srt",
            "ID\tStart\tEnd\tJapanese\n1\t00:00:01,000\t00:00:02,000\tこんにちは。\n"
            "2\t００:００:０２,０００\t００:００:０３,５００\tお元気ですか？\n3\t00:00:03,500\t00:00:05,000\tさようなら。\n",
        ),
        # a table whose times lost the trailing zeros of their milliseconds
        (
            "clip.vtt",
            "ID\tStart\tEnd\tJapanese\n1\t0:00:01.000\t0:00:02.000\tこんにちは。\n"
            "2\t0:00:02.000\t0:00:03.5\tお元気ですか？\n3\t0:00:03.5\t0:00:05\tさようなら。\n",
        ),
    ],
    ids=["srt-full-width-digits", "vtt-short-times"],
)
def test_only_cues_no_reader_can_read_are_dropped(tmp_path, tmp_root, capsys, upload, pasted):
    assert_three_cues_kept(tmp_path, upload, pasted)
    out = capsys.readouterr().out
    # The header row is told as what it is, not as a cue whose times are broken.
    assert (
        "(Row 1 of the pasted table is a header row and was not written as a cue: ID / Start / End / Japanese)" in out
    )
    assert "Dropping the pasted cue" not in out


@pytest.mark.parametrize(
    "upload, pasted",
    [
        # times and cue numbers written with full-width digits, "：", "，" and ideographic spaces
        (
            "clip.srt",
            "１\n００：００：０１，０００ --> ００：００：０２，０００\nこんにちは。\n\n"
            "２\n００：００：０２，０００\u3000-->\u3000００：００：０３，５００\nお元気ですか？\n\n"
            "３\n00:00:03,500 --> 00:00:05,000\nさようなら。\n",
        ),
        # all on one line, the texts beside the times
        (
            "clip.srt",
            "１ ００：００：０１，０００ --> ００：００：０２，０００ こんにちは。 ２ ００：００：０２，０００ - -> "
            "００：００：０３，５００ お元気ですか？ ３ ００：００：０３，５００ --> ００：００：０５，０００ さようなら。",
        ),
        (
            "clip.vtt",
            "WEBVTT\n\n１\n０：００：０１．０００ --> ０：００：０２．０００\nこんにちは。\n\n"
            "２\n０：００：０２．０００ --> ０：００：０３．５００\nお元気ですか？\n\n"
            "３\n０：００：０３．５００ --> ０：００：０５．０００\nさようなら。\n",
        ),
    ],
    ids=["srt-lines", "srt-one-line", "vtt-lines"],
)
def test_full_width_cue_numbers_and_times_are_read(tmp_path, tmp_root, upload, pasted):
    split = assert_three_cues_kept(tmp_path, upload, pasted)
    assert open(split, encoding="utf-8").read().count("-->") == 3


SRT_TIMINGS = ["00:00:01,000 --> 00:00:02,000", "00:00:02,000 --> 00:00:03,500", "00:00:03,500 --> 00:00:05,000"]
VTT_TIMINGS = ["0:00:01.000 --> 0:00:02.000", "0:00:02.000 --> 0:00:03.500", "0:00:03.500 --> 0:00:05.000"]


def three_pasted(timings, numbers=("1", "2", "3"), arrows=(" --> ",) * 3, texts=THREE_JA):
    return "\n".join(
        (f"{n}\n" if n is not None else "") + f"{t.replace(' --> ', a)}\n{ja}\n"
        for n, t, a, ja in zip(numbers, timings, arrows, texts, strict=True)
    )


@pytest.mark.parametrize(
    "upload, pasted",
    [
        ("clip.srt", three_pasted(SRT_TIMINGS, arrows=("→", " -> ", "－－＞"))),
        ("clip.srt", three_pasted(SRT_TIMINGS, arrows=(" --> ", " ⇒ ", " --> "))),
        ("clip.srt", three_pasted(SRT_TIMINGS, numbers=("（１）", "２．", "第3"))),
        ("clip.srt", three_pasted(SRT_TIMINGS, numbers=("#1", None, "No. 3"))),
        ("clip.srt", "```srt\n" + three_pasted(SRT_TIMINGS) + "```\n"),
        ("clip.vtt", "WEBVTT\n\n" + three_pasted(VTT_TIMINGS, numbers=(None,) * 3)),
        ("clip.vtt", "```vtt\nWEBVTT\n\n" + three_pasted(VTT_TIMINGS, arrows=(" → ",) * 3) + "```"),
    ],
    ids=["srt-arrows", "srt-one-arrow", "srt-numbers", "srt-number-lost", "srt-fenced", "vtt-no-numbers", "vtt-arrows"],
)
def test_translated_cue_headers_are_read(tmp_path, tmp_root, upload, pasted):
    assert_three_cues_kept(tmp_path, upload, pasted)


def test_digits_ending_a_text_stay_in_it(tmp_path, tmp_root):
    texts = ["答えは42", "第2章は12", "2019"]
    regrouped = write(tmp_path / "clip_ed.srt", THREE_SRT)
    ja, _, workbook = r.vtt_translate("clip.srt", three_pasted(SRT_TIMINGS, texts=texts), regrouped)
    assert open(ja, encoding="utf-8").read() == three_pasted(SRT_TIMINGS, texts=texts)
    assert paired_rows(workbook) == [(1, "Hello.", texts[0]), (2, "How are you?", texts[1]), (3, "Bye.", texts[2])]


def test_full_width_digits_in_cue_texts_stay(tmp_path, tmp_root):
    pasted = "１ ００：００：０１，０００ --> ００：００：０２，０００ 第１回：３，０００人\n"
    ja, _, _ = r.vtt_translate("clip.srt", pasted, write(tmp_path / "clip_ed.srt", REGROUPED_SRT))
    assert open(ja, encoding="utf-8").read() == "1\n00:00:01,000 --> 00:00:02,000\n第１回：３，０００人\n"


@pytest.mark.parametrize(
    "pasted, regrouped_name, error",
    [
        (PASTED_SRT, "missing_ed.srt", FileNotFoundError),
        # the workbook cannot read the English file, after the Japanese one was written
        (PASTED_SRT, "clip_ed.srt", UnicodeDecodeError),
    ],
    ids=["english-file-gone", "english-file-unreadable"],
)
def test_a_failing_call_leaves_no_result_file(tmp_path, tmp_root, pasted, regrouped_name, error):
    if regrouped_name == "clip_ed.srt":
        (tmp_path / regrouped_name).write_bytes(REGROUPED_SRT.encode("utf-8") + b"\xff\xfe\n")
    with pytest.raises(error):
        r.vtt_translate("clip.srt", pasted, str(tmp_path / regrouped_name))
    assert [f for _, _, files in os.walk(tmp_root) for f in files] == []
    assert not list(tmp_path.glob("*.xlsx"))
