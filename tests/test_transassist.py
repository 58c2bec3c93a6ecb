"""Timing-line normalizer of tab4.transassist_ops, and the pasted translations of
both translation-help tabs."""

import re
import tempfile

import openpyxl
import pytest

from tab2 import transprep_ops as t2
from tab4 import transassist_ops as t4
from tab7 import regroup_ops as r


@pytest.mark.parametrize(
    "line, kind, expected",
    [
        ("00:00:01,000 --> 00:00:02,500\n", "srt", "00:00:01,000 --> 00:00:02,500\n"),
        ("0:00:01,000 --> 0:00:02,500\n", "srt", "00:00:01,000 --> 00:00:02,500\n"),
        ("00:00:01.000 --> 00:00:02.500\n", "srt", "00:00:01,000 --> 00:00:02,500\n"),
        ("00:00:01,000 --> 00:00:02,500\n", "vtt", "00:00:01.000 --> 00:00:02.500\n"),
        ("01:02.500 --> 01:04.000\n", "vtt", "00:01:02.500 --> 00:01:04.000\n"),
        ("0:0:0.0 --> 0:0:0.570\n", "vtt", "00:00:00.000 --> 00:00:00.570\n"),
        ("00:01:39 --> 00:01:41.04\n", "vtt", "00:01:39.000 --> 00:01:41.040\n"),
        ("00:00:01.000 --> 00:00:02.500 align:start position:0%\n", "vtt", "00:00:01.000 --> 00:00:02.500\n"),
        ("00:00:25.000\t \t--> \t 00:00:27.000\n", "vtt", "00:00:25.000 --> 00:00:27.000\n"),
        ("00:00:01,000-->00:00:02,000", "srt", "00:00:01,000 --> 00:00:02,000"),
        ("00:00:01,000 --> 00:00:02,000  \r\n", "srt", "00:00:01,000 --> 00:00:02,000\r\n"),
        ("1088:42:00.500 --> 1088:42:07.000\n", "vtt", "1088:42:00.500 --> 1088:42:07.000\n"),
        ("００:００:０１,０００ --> ００:００:０２,０００\n", "srt", "00:00:01,000 --> 00:00:02,000\n"),
        # the arrows word processors make of "-->"
        ("00:00:05,600 \u2013> 00:00:07,250\n", "srt", "00:00:05,600 --> 00:00:07,250\n"),
        ("00:00:05.600\u2014>00:00:07.250\r\n", "vtt", "00:00:05.600 --> 00:00:07.250\r\n"),
        ("0:00:05,6 \u2014 0:00:07,25\n", "srt", "00:00:05,600 --> 00:00:07,250\n"),
        # text after the end time is the cue's: it stays; SRT coordinates go like cue settings
        ("00:00:01,000 --> 00:00:02,000 Hello there\n", "srt", "00:00:01,000 --> 00:00:02,000 Hello there\n"),
        ("0:00:01.000 --> 0:00:02.000   Hello\n", "vtt", "00:00:01.000 --> 00:00:02.000 Hello\n"),
        ("1:00:00.5 --> 1:00:01.5 X1:40 X2:600 Y1:1 Y2:2\n", "srt", "01:00:00,500 --> 01:00:01,500\n"),
    ],
)
def test_timing_lines_take_the_common_form(line, kind, expected):
    assert t4.unify_timestamps_forlist([line], kind) == [expected]


@pytest.mark.parametrize(
    "line",
    [
        "Hello, world\n",
        "1\n",
        "\n",
        "10:30 --> 11:00\n",  # hours and minutes, or minutes and seconds: left alone
        "00:61.000 --> 00:62.000\n",
        "The train leaves at 10:30:00.5 sharp --> platform 2\n",
        "WEBVTT\n",
        "00:00:01.000 --> soon\n",
        # timing lines whose times the reader cannot read stay for it to name
        "-00:00:01.000 --> 00:00:02.000\n",
        "99999999999999999999:00:01.000 --> 00:00:02.000\n",
        "00:00:01.000 -> 00:00:02.000\n",
        "00:00:01。000 --> 00:00:02.000\n",
    ],
)
def test_other_lines_stay_as_they_were(line):
    assert t4.unify_timestamps_forlist([line], "vtt") == [line]


def test_list_keeps_line_ends_order_and_length():
    lines = ["1\n", "0:00:01.5 --> 0:00:02.25\n", "Hi\n", "\n", "2\n", "00:00:03,000 --> 00:00:04,000\n", "Bye"]
    out = t4.unify_timestamps_forlist(lines, "srt")
    assert out == [
        "1\n",
        "00:00:01,500 --> 00:00:02,250\n",
        "Hi\n",
        "\n",
        "2\n",
        "00:00:03,000 --> 00:00:04,000\n",
        "Bye",
    ]
    assert out is not lines and lines[1] == "0:00:01.5 --> 0:00:02.25\n"
    assert t4.unify_timestamps_forlist([], "srt") == []


def test_byte_order_mark_at_the_start_is_dropped():
    assert t4.unify_timestamps_forlist(["\ufeff1\n", "\ufeffx\n"], "srt") == ["1\n", "\ufeffx\n"]
    assert t4.unify_timestamps_vtt("\ufeffWEBVTT\n") == "WEBVTT\n"


def test_whole_text_variants():
    vtt = "WEBVTT\n\nNOTE keep me\n\n00:01.000 --> 00:02.000 line:0\nA\n\n2\n00:00:03.000 --> 00:00:04.000\nB"
    assert t4.unify_timestamps_vtt(vtt) == (
        "WEBVTT\n\nNOTE keep me\n\n00:00:01.000 --> 00:00:02.000\nA\n\n2\n00:00:03.000 --> 00:00:04.000\nB"
    )
    srt = "1\r\n0:00:01.000 --> 0:00:02.000\r\nA\r\n"
    assert t4.unify_timestamps(srt) == "1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n"


def test_unknown_kind_is_refused():
    with pytest.raises(ValueError, match="kind"):
        t4.unify_timestamps_forlist(["x\n"], "ass")


# ---------------------------------------------------------------- uploads of the second translation-help tab


def made_files(folder):
    return [f for f in folder.rglob("*") if f.is_file() and f.parent != folder]


@pytest.mark.parametrize(
    "name, content",
    [
        ("talk.srt", ""),
        ("talk.vtt", ""),
        ("talk.vtt", "WEBVTT\n\nNOTE nothing yet\n"),
        ("talk.srt", "Hello, world.\nNo timing anywhere.\n"),
    ],
    ids=["empty-srt", "empty-vtt", "header-alone", "text-alone"],
)
def test_upload_without_cues_makes_no_workbook_and_says_so(in_temp, page_warnings, name, content):
    upload = in_temp / name
    upload.write_text(content, encoding="utf-8")
    preview, made, table = t4.display_file_content(str(upload))
    assert made == [] and table == "" and preview.startswith("<pre")
    assert page_warnings[-1].startswith(f"「{name}」に字幕のキューが見つかりません。")
    assert page_warnings[-1].endswith(")") and "(No subtitle cue was found in " + name in page_warnings[-1]
    assert made_files(in_temp) == []


@pytest.mark.parametrize(
    "timing, named",
    [
        ("-00:00:03,000 --> 00:00:04,500", "6行目「-00:00:03,000 --> 00:00:04,500」"),
        ("00:00:03,000 -> 00:00:04,500", "6行目「00:00:03,000 -> 00:00:04,500」"),
        ("00:61:03,000 --> 00:00:04,500", "6行目「00:61:03,000 --> 00:00:04,500」"),
    ],
    ids=["negative", "translated-arrow", "minutes-out-of-range"],
)
def test_upload_with_an_unreadable_timing_is_refused_by_line(in_temp, timing, named):
    upload = in_temp / "talk.srt"
    upload.write_text(SRT_EN.replace("00:00:02,000 --> 00:00:03,500", timing), encoding="utf-8")
    with pytest.raises(ValueError) as refused:
        t4.display_file_content(str(upload))
    message = str(refused.value)
    assert message.startswith(f"「talk.srt」にタイムスタンプを読めない行があります: {named}。")
    assert "(talk.srt has timing lines whose times cannot be read: line 6: " in message
    assert made_files(in_temp) == []


# ---------------------------------------------------------------- pasted translations in the help tabs

SRT_EN = "1\n00:00:01,000 --> 00:00:02,000\nHello.\n\n2\n00:00:02,000 --> 00:00:03,500\nHow are you?\n"
SRT_JA = "1\n00:00:01,000 --> 00:00:02,000\nこんにちは。\n\n2\n00:00:02,000 --> 00:00:03,500\n答えは42\n"
VTT_EN = "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHello.\n\n00:00:02.000 --> 00:00:03.500\nHow are you?\n"
VTT_JA = "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\nこんにちは。\n\n2\n00:00:02.000 --> 00:00:03.500\n答えは42\n"


@pytest.fixture
def in_temp(tmp_path, monkeypatch):
    """The system temporary directory, where transcriptions put the English SRT file."""
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path))
    return tmp_path


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


@pytest.mark.parametrize(
    "upload, english, pasted, saved",
    [
        ("talk.srt", SRT_EN, SRT_JA.replace(" --> ", " → ").replace("2\n00", "(2)\n00"), SRT_JA),
        ("talk.srt", SRT_EN, "```srt\n" + SRT_JA + "```", SRT_JA),
        ("talk.vtt", VTT_EN, re.sub(r"(?m)^[12]\n", "", VTT_JA), VTT_JA),
        ("talk.vtt", VTT_EN, VTT_JA.replace(" --> ", "->"), VTT_JA),
    ],
    ids=["srt-arrow-and-number", "srt-fenced", "vtt-without-numbers", "vtt-arrows"],
)
def test_second_tab_saves_every_pasted_cue(tmp_path, upload, english, pasted, saved):
    upload_path = tmp_path / upload
    upload_path.write_text(english, encoding="utf-8")
    [path] = t4.translate(str(upload_path), pasted)
    assert read(path) == saved


def test_a_lone_surrogate_in_a_pasted_text_is_named(tmp_path, in_temp):
    upload = tmp_path / "talk_R.txt"
    upload.write_text("Hello.\n", encoding="utf-8")
    with pytest.raises(ValueError, match=r"^貼り付けたテキストの3文字目に、文字でないもの（\\ud800"):
        t4.translate(str(upload), "こん\ud800にちは。")
    assert [p for p in in_temp.rglob("*") if p.is_file() and p != upload] == []


def test_first_tab_saves_every_pasted_cue(in_temp):
    english = in_temp / "talk.srt"
    english.write_text(SRT_EN, encoding="utf-8")
    pasted = SRT_JA.replace(" --> ", " ⇒ ").replace("2\n00", "２．\n00")
    paths, _ = t2.create_translate_files("talk", pasted, "", "", ["srt"], str(english))
    assert read(paths[0]) == SRT_JA
    rows = list(openpyxl.load_workbook(paths[1])["Subtitles"].values)[1:]
    assert [(row[3].strip(), row[4].strip()) for row in rows] == [
        ("Hello.", "こんにちは。"),
        ("How are you?", "答えは42"),
    ]


@pytest.mark.parametrize("pasted", ["ありがとうございました。", "ID\tStart\tEnd\tJapanese\n", "```\n```\n"])
@pytest.mark.parametrize("upload", ["talk.srt", "talk.vtt"])
def test_paste_without_cues_fails_like_the_regrouping_tab(tmp_path, in_temp, upload, pasted):
    english = tmp_path / upload
    english.write_text(VTT_EN if upload.endswith(".vtt") else SRT_EN, encoding="utf-8")
    with pytest.raises(ValueError) as regrouping:
        r.vtt_translate(upload, pasted, str(english))
    calls = [lambda: t4.translate(str(english), pasted)]
    if upload.endswith(".srt"):
        calls.append(lambda: t2.create_translate_files("talk", pasted, "", "", ["srt"], str(english)))
    for call in calls:
        with pytest.raises(ValueError) as helper:
            call()
        assert str(helper.value) == str(regrouping.value)
    assert [p for p in in_temp.rglob("*") if p.is_file() and p != english] == []
