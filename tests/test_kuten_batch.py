"""Batch splitting of Japanese caption files, the batch archive and the tab handlers."""

import os
import zipfile

import pytest
import srt

from conftest import SAMPLES, needs_samples
from tab8 import kuten_ops as k

JA_SRT = "1\n00:00:01,000 --> 00:00:03,000\n「こんにちは。」元気？\n\n2\n00:00:03,000 --> 00:00:04,000\nはい。\n"
JA_VTT = "WEBVTT\n\n1\n0:00:01.000 --> 0:00:02.000\nあ。い。う。\n\n2\n0:00:02.000 --> 0:00:03.000\nえ\n"


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text, encoding="utf-8")
    return str(path)


def run_folders(root):
    return sorted(p for p in os.listdir(root) if p.startswith("tempdir_"))


def test_srt_vtt_and_unsupported_file(tmp_path, tmp_root, capsys):
    a = write(tmp_path / "talk_ja.srt", JA_SRT)
    b = write(tmp_path / "clip_ed_ja.vtt", JA_VTT)
    c = write(tmp_path / "notes.txt", "x")
    result = k.process_and_display([a, c, b])
    folder = os.path.join(tmp_root, run_folders(tmp_root)[0])
    assert result == [
        os.path.join(folder, "talk_sp_ja.srt"),
        os.path.join(folder, "clip_ed_sp_ja.vtt"),
        os.path.join(folder, "splitted_files.zip"),
    ]
    out = capsys.readouterr().out
    assert f"{a}\n" in out and f"{c}\nUnsupported file format: {c}\n" in out

    subs = list(srt.parse(open(result[0], encoding="utf-8").read()))
    assert [(s.index, s.content) for s in subs] == [(1, "「こんにちは。」"), (2, "元気？"), (3, "はい。")]
    assert subs[1].end == srt.srt_timestamp_to_timedelta("00:00:03,000")
    assert open(result[1], encoding="utf-8").read() == (
        "WEBVTT\n\n1\n0:00:01.000 --> 0:00:01.333\nあ。\n\n2\n0:00:01.333 --> 0:00:01.666\nい。\n\n"
        "3\n0:00:01.666 --> 0:00:02.000\nう。\n\n4\n0:00:02.000 --> 0:00:03.000\nえ\n\n"
    )

    with zipfile.ZipFile(result[2]) as z:
        infos = z.infolist()
        assert [i.filename for i in infos] == ["talk_sp_ja.srt", "clip_ed_sp_ja.vtt"]
        assert all(i.compress_type == zipfile.ZIP_STORED for i in infos)
        assert z.read("talk_sp_ja.srt") == open(result[0], "rb").read()


@pytest.mark.parametrize(
    "name, output",
    [
        ("talk_ja.srt", "talk_sp_ja.srt"),
        ("talk.srt", "talk_sp_ja.srt"),
        ("my_japan_ja.srt", "my_japan_sp_ja.srt"),
        ("my_japan_ja.vtt", "my_japan_sp_ja.vtt"),
        ("a.b.srt", "a.b_sp_ja.srt"),
        ("talk_ed_ja.vtt", "talk_ed_sp_ja.vtt"),
    ],
)
def test_output_names(tmp_path, tmp_root, name, output):
    path = write(tmp_path / name, JA_VTT if name.endswith(".vtt") else JA_SRT)
    result = k.process_files([path])
    assert [os.path.basename(p) for p in result] == [output]


@pytest.mark.parametrize("names", [["TALK.SRT"], ["talk.Vtt"], ["talk.txt"], ["talk.srt.bak"]])
def test_unsupported_inputs_give_nothing(tmp_path, tmp_root, names):
    paths = [write(tmp_path / n, JA_SRT) for n in names]
    assert k.process_files(paths) == []


def test_one_output_gets_no_archive(tmp_path, tmp_root):
    result = k.process_files([write(tmp_path / "a.srt", JA_SRT), write(tmp_path / "b.txt", "")])
    assert len(result) == 1
    assert not os.path.exists(os.path.join(os.path.dirname(result[0]), "splitted_files.zip"))


def test_inputs_with_the_same_output_name_do_not_overwrite_each_other(tmp_path, tmp_root):
    a = write(tmp_path / "x" / "talk_ja.srt", JA_SRT)
    b = write(tmp_path / "y" / "talk.srt", JA_SRT.replace("はい。", "いいえ。"))
    result = k.process_files([a, b])
    assert len(set(result)) == 3
    assert "はい。" in open(result[0], encoding="utf-8").read()
    assert "いいえ。" in open(result[1], encoding="utf-8").read()
    with zipfile.ZipFile(result[2]) as z:
        names = z.namelist()
    assert len(names) == len(set(names)) == 2 and all(n.endswith("_sp_ja.srt") for n in names)


def test_empty_list_makes_a_run_folder_and_returns_an_empty_list(tmp_root, capsys):
    assert k.process_files([]) == []
    assert len(run_folders(tmp_root)) == 1
    assert capsys.readouterr().out == ""


def test_each_call_gets_its_own_run_folder(tmp_path, tmp_root):
    path = write(tmp_path / "a.srt", JA_SRT)
    first = k.process_files([path])[0]
    second = k.process_files([path])[0]
    assert os.path.dirname(first) != os.path.dirname(second)


def test_empty_srt_gives_an_empty_file(tmp_path, tmp_root):
    result = k.process_files([write(tmp_path / "e.srt", "")])
    assert open(result[0], encoding="utf-8").read() == ""


def test_caption_split_keeps_each_caption_end(tmp_path, tmp_root):
    text = "1\n00:00:00,000 --> 00:00:01,000\nあ。い。う。\n\n2\n00:00:01,000 --> 00:00:02,500\nえ。お。\n"
    subs = list(srt.parse(open(k.process_files([write(tmp_path / "a.srt", text)])[0], encoding="utf-8").read()))
    assert [srt.timedelta_to_srt_timestamp(s.end) for s in subs] == [
        "00:00:00,333",
        "00:00:00,666",
        "00:00:01,000",
        "00:00:01,750",
        "00:00:02,500",
    ]


def written_captions(path):
    """(start, end, text) of every caption of a written SRT or WebVTT file, in file order."""
    text = open(path, encoding="utf-8").read()
    if path.endswith(".srt"):
        return [(s.start, s.end, s.content) for s in srt.parse(text)]
    header, *blocks = text.split("\n\n")
    assert header == "WEBVTT" and blocks[-1] == ""
    caps = []
    for block in blocks[:-1]:
        _, timing, line = block.split("\n")
        start, end = (k.parse_vtt_time(t) for t in timing.split(" --> "))
        caps.append((start, end, line))
    return caps


def vtt(*cues):
    return "WEBVTT\n\n" + "\n\n".join(cues) + "\n"


@pytest.mark.parametrize(
    "name, text, expected",
    [
        (
            "times.srt",
            "1\n00:00:01,000 --> 00:00:01,000\nあ。い。\n\n2\n00:00:03,000 --> 00:00:02,000\nう。え。\n\n"
            "3\n00:00:04,000 --> 00:00:05,000\nお。\n",
            ["あ。", "い。", "う。", "え。", "お。"],
        ),
        (
            "times.vtt",
            vtt(
                "1\n00:01.000 --> 00:01.000\nあ。い。",
                "2\n00:03.000 --> 00:02.000\nう。え。",
                "3\n00:04.000 --> 00:05.000\nお。",
            ),
            ["あ。", "い。", "う。", "え。", "お。"],
        ),
        ("tiny.srt", "1\n00:00:01,000 --> 00:00:01,001\n" + "い" * 2000 + "。？\n", ["い" * 2000 + "。", "？"]),
        (
            "ids.vtt",
            vtt(
                "intro\n00:00:01.000 --> 00:00:02.000\nはじめ。",
                "1\n00:00:02.000 --> 00:00:03.000\nつぎ。",
                "c2\n00:00:03.000 --> 00:00:04.000\nおわり。",
            ),
            ["はじめ。", "つぎ。", "おわり。"],
        ),
        (
            "header.vtt",
            "WEBVTT\n00:00:01.000 --> 00:00:02.000\nはじめ。まえ\n\n00:00:02.000 --> 00:00:03.000\nつぎ。\n",
            ["はじめ。", "まえ", "つぎ。"],
        ),
        (
            "numbered_header.vtt",
            "WEBVTT\n1\n00:00:01.000 --> 00:00:02.000\nはじめ。\n\n2\n00:00:02.000 --> 00:00:03.000\nつぎ。\n",
            ["はじめ。", "つぎ。"],
        ),
        (
            "quotes.srt",
            "1\n00:00:01,000 --> 00:00:03,000\n『こんにちは。』と言った。（笑い？）\n",
            ["『こんにちは。』", "と言った。", "（笑い？）"],
        ),
    ],
)
def test_every_caption_is_written_in_order_with_times_that_do_not_run_backwards(
    tmp_path, tmp_root, name, text, expected
):
    caps = written_captions(k.process_files([write(tmp_path / name, text)])[0])
    assert [c[2] for c in caps] == expected
    assert all(start <= end for start, end, _ in caps)
    assert [c[0] for c in caps] == sorted(c[0] for c in caps)


@pytest.mark.parametrize("ext", [".srt", ".vtt"])
def test_captions_without_length_are_shown_for_a_second_from_their_start(tmp_path, tmp_root, ext):
    text = "1\n00:00:03,000 --> 00:00:03,000\nあ。い。\n\n2\n00:00:06,000 --> 00:00:05,000\nう。\n"
    if ext == ".vtt":
        text = "WEBVTT\n\n" + text.replace(",", ".")
    caps = written_captions(k.process_files([write(tmp_path / ("a" + ext), text)])[0])
    assert [(start.total_seconds(), end.total_seconds()) for start, end, _ in caps] == [(3, 3.5), (3.5, 4), (6, 7)]


@pytest.mark.parametrize("files", [None, []])
def test_process_and_display_without_files(tmp_root, files):
    assert k.process_and_display(files) is None
    assert run_folders(tmp_root) == []


def test_clear_files():
    assert k.clear_files() == (None, None)


def test_errors_escape_and_keep_earlier_outputs(tmp_path, tmp_root):
    good = write(tmp_path / "a.srt", JA_SRT)
    bad = write(tmp_path / "b.srt", "this is no subtitle file")
    with pytest.raises(srt.SRTParseError):
        k.process_files([good, bad])
    folder = os.path.join(tmp_root, run_folders(tmp_root)[0])
    assert os.listdir(folder) == ["a_sp_ja.srt"]
    with pytest.raises(TypeError):
        k.process_files([None])


@pytest.mark.parametrize(
    "name",
    [
        "mozilla_vtt.js_japanese.vtt",
        "mozilla_vtt.js_spec-example.vtt",
        "mozilla_vtt.js_spaces-tabs-on-both-sides.vtt",
        "glut23_webvtt-py_comments.vtt",
        "glut23_webvtt-py_captions_with_bom.vtt",
        "1c7_vtt-test-file_2. No Index Number, download using youtube-dl.vtt",
        "AlexPoint_SubtitlesParser_Example With Comments.vtt",
        "byroot_pysrt_bom-utf-8.srt",
        "asticode_go-astisub_missing-sequence-in.srt",
    ],
)
@needs_samples
def test_sample_files_split_into_valid_captions(tmp_root, name):
    result = k.process_files([os.path.join(SAMPLES, name)])
    text = open(result[0], encoding="utf-8").read()
    if name.endswith(".srt"):
        subs = list(srt.parse(text))
        assert subs and all(s.start < s.end for s in subs)
    else:
        blocks = text.split("\n\n")
        assert blocks[0] == "WEBVTT" and len(blocks) > 2
        for block in blocks[1:-1]:
            number, timing, line = block.split("\n")
            start, end = (k.parse_vtt_time(t) for t in timing.split(" --> "))
            assert start <= end and "WEBVTT" not in line and "NOTE" not in line


@pytest.mark.parametrize(
    "name, error",
    [
        ("cdown_srt_gb2312.srt", UnicodeDecodeError),
        ("glut23_webvtt-py_teams_timeframe.vtt", ValueError),
        ("AlexPoint_SubtitlesParser_Jack_the_Giant_Slayer.srt", srt.SRTParseError),
    ],
)
@needs_samples
def test_unusable_sample_files_are_refused_cleanly(tmp_root, name, error):
    with pytest.raises(error):
        k.process_files([os.path.join(SAMPLES, name)])


@pytest.mark.parametrize(
    "call",
    [
        lambda: k.process_files(["\ud800.srt"]),
        # (a surrogate that escapes a byte, such as U+DC80, is a name open() takes)
        lambda: k.process_and_display(["a\ud800b.vtt"]),
        lambda: k.parse_vtt_time("0:00:01.000\ud800"),
        lambda: k.parse_vtt_file("\ud800.vtt"),
    ],
)
def test_lone_surrogates_raise_a_unicode_error(call):
    with pytest.raises(UnicodeEncodeError):
        call()
