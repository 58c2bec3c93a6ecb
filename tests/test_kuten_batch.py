"""Batch splitting of Japanese caption files (uploads read as every road reads them, split files
written as the srt library and the WebVTT writer write them), the batch archive and the tab handlers."""

import os
import re
import zipfile
from datetime import timedelta

import pytest
import srt
from hypothesis import HealthCheck, given, settings, strategies as st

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


NO_CUES = "にテキストのある字幕が見つかりません。"


@pytest.mark.parametrize(
    "name, text",
    [
        ("e.srt", ""),
        ("e.srt", "\n\n"),
        ("e.srt", "this is no subtitle file\n"),
        ("e.srt", "1\n00:00:01,000 --> 00:00:02,000\n\n2\n00:00:02,000 --> 00:00:03,000\n"),
        ("e.vtt", ""),
        ("e.vtt", "WEBVTT\n\n"),
        ("e.vtt", "WEBVTT\n\nNOTE nothing yet\n"),
    ],
)
def test_a_file_without_cues_is_refused_by_name(tmp_path, tmp_root, name, text):
    path = write(tmp_path / name, text)
    with pytest.raises(ValueError) as refused:
        k.process_files([path])
    assert str(refused.value).startswith("「e.") and NO_CUES in str(refused.value)
    assert f"(e.{name[-3:]}: no subtitle cue with text found." in str(refused.value)
    assert os.listdir(os.path.join(tmp_root, run_folders(tmp_root)[0])) == []
    if name.endswith(".srt"):
        with pytest.raises(ValueError, match=NO_CUES):
            k.split_srt_file(path, str(tmp_path / "out.srt"))
        assert not os.path.exists(tmp_path / "out.srt")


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


@pytest.mark.parametrize(
    "second_start, expected",
    [
        # Shown for a second from its start; the caption after it ends where it starts.
        ("00:00:06,000 --> 00:00:05,000", [(3, 3.5), (3.5, 4), (6, 7)]),
        # ... and ends at the next caption's start at the latest.
        ("00:00:03,400 --> 00:00:05,000", [(3, 3.2), (3.2, 3.4), (3.4, 5)]),
    ],
)
@pytest.mark.parametrize("ext", [".srt", ".vtt"])
def test_a_caption_without_length_is_shown_for_a_second_up_to_the_next_start(
    tmp_path, tmp_root, ext, second_start, expected
):
    text = f"1\n00:00:03,000 --> 00:00:03,000\nあ。い。\n\n2\n{second_start}\nう。\n"
    if ext == ".vtt":
        text = "WEBVTT\n\n" + text.replace(",", ".")
    caps = written_captions(k.process_files([write(tmp_path / ("a" + ext), text)])[0])
    assert [(start.total_seconds(), end.total_seconds()) for start, end, _ in caps] == expected


def test_captions_without_length_overlap_no_later_caption_in_a_large_file(tmp_path, tmp_root):
    # Over a megabyte, split a part at a time: the last caption of a part ends by the next part's first.
    def clock(ms):
        return f"{ms // 3600000:02d}:{ms // 60000 % 60:02d}:{ms // 1000 % 60:02d},{ms % 1000:03d}"

    blocks = [f"{n}\n{clock(n * 400)} --> {clock(n * 400)}\nはい。\n" for n in range(1, 40001)]
    caps = written_captions(k.process_files([write(tmp_path / "a.srt", "\n".join(blocks))])[0])
    assert len(caps) == 40000
    assert all(end <= after[0] for (_, end, _), after in zip(caps, caps[1:], strict=False))


@pytest.mark.parametrize("files", [None, []])
def test_process_and_display_without_files(tmp_root, files):
    assert k.process_and_display(files) is None
    assert run_folders(tmp_root) == []


def test_clear_files():
    assert k.clear_files() == (None, None)


BAD_TIMINGS = [
    ("00:00:03,000 -> 00:00:04,000", "矢印は「-->」で書いてください", 'write the arrow as "-->"'),
    ("00:00:03:000 --> 00:00:04:000", "時刻は 00:00:01,000 --> 00:00:02,500 の形で", "write the times as"),
    ("-00:00:03,000 --> 00:00:04,000", "負の時刻です", "a negative time"),
    ("00:00:63,000 --> 00:00:64,000", "分か秒が60以上です", "minutes or seconds of 60 or more"),
    ("99999999999:00:03,000 --> 99999999999:00:04,000", "時間の桁が多すぎます", "hours of more than nine digits"),
]


@pytest.mark.parametrize("timing, ja, en", BAD_TIMINGS)
def test_an_unreadable_file_is_named_and_the_others_are_delivered(tmp_path, tmp_root, page_warnings, timing, ja, en):
    good = write(tmp_path / "a.srt", JA_SRT)
    bad = write(tmp_path / "x" / "b_ja.srt", JA_SRT.replace("00:00:03,000 --> 00:00:04,000", timing))
    other = write(tmp_path / "c.vtt", JA_VTT)
    result = k.process_files([good, bad, other])
    assert [os.path.basename(p) for p in result] == ["a_sp_ja.srt", "c_sp_ja.vtt", "splitted_files.zip"]
    message = f"「b_ja.srt」の6行目のタイムスタンプ「{timing}」を読めません（"
    assert len(page_warnings) == 1 and page_warnings[0].startswith(message) and ja in page_warnings[0]
    assert f'(b_ja.srt, line 6: cannot read the timing "{timing}": {en}' in page_warnings[0]
    # Alone, or with other files no better, the file fails the call with the same words.
    with pytest.raises(ValueError) as refused:
        k.process_files([bad])
    assert str(refused.value) == page_warnings[0]
    with pytest.raises(ValueError) as refused:
        k.process_files([bad, write(tmp_path / "e.srt", "")])
    first, second = str(refused.value).split("\n")
    assert first == page_warnings[0] and second.startswith("「e.srt」" + NO_CUES)
    assert len(page_warnings) == 1
    with pytest.raises(ValueError, match="^" + message):
        k.split_srt_file(bad, str(tmp_path / "out.srt"))


def test_a_file_that_is_not_utf8_is_named_and_the_others_are_delivered(tmp_path, tmp_root, page_warnings):
    bad = tmp_path / "b.vtt"
    bad.write_bytes("WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\nはい。\n".encode("shift_jis"))
    result = k.process_files([write(tmp_path / "a.srt", JA_SRT), str(bad)])
    assert [os.path.basename(p) for p in result] == ["a_sp_ja.srt"]
    assert len(page_warnings) == 1 and page_warnings[0].startswith("「b.vtt」はUTF-8のテキストではないため読めません。")
    with pytest.raises(UnicodeDecodeError):
        k.process_files([str(bad)])


def test_errors_of_the_call_escape(tmp_path, tmp_root):
    with pytest.raises(FileNotFoundError):
        k.process_files([str(tmp_path / "gone.srt")])
    with pytest.raises(TypeError):
        k.process_files([None])


def test_lines_before_the_first_cue_are_named(tmp_path, tmp_root, page_warnings):
    text = "字幕ファイル\n作成: 山田\n\n" + JA_SRT
    result = k.process_files([write(tmp_path / "a.srt", text)])
    assert [s.content for s in srt.parse(open(result[0], encoding="utf-8").read())] == [
        "「こんにちは。」",
        "元気？",
        "はい。",
    ]
    assert page_warnings == [
        "「a.srt」の1, 2行目は最初のタイムスタンプより前にあり、どの字幕にも属さないため、分割したファイルには入っていません。"
        "(a.srt: lines 1, 2 stand before the first timing line and belong to no cue; they are not in the split file.)"
    ]


@pytest.mark.parametrize(
    "name",
    [
        "mozilla_vtt.js_japanese.vtt",
        "mozilla_vtt.js_spec-example.vtt",
        "mozilla_vtt.js_spaces-tabs-on-both-sides.vtt",
        "glut23_webvtt-py_comments.vtt",
        "glut23_webvtt-py_captions_with_bom.vtt",
        "glut23_webvtt-py_teams_timeframe.vtt",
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
        ("AlexPoint_SubtitlesParser_Jack_the_Giant_Slayer.srt", ValueError),
    ],
)
@needs_samples
def test_unusable_sample_files_are_refused_cleanly(tmp_root, name, error):
    with pytest.raises(error, match="^「" + re.escape(name) + "」"):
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


# ------------------------------------------------------------------ caption files

TAIL = "はい。そう。"
SPLIT_TAIL = "2\n00:00:01,000 --> 00:00:01,500\nはい。\n\n3\n00:00:01,500 --> 00:00:02,000\nそう。\n\n"


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


@pytest.mark.parametrize(
    "timing",
    [
        "00:00:01,000 \u2013> 00:00:02,000",  # the arrows word processors make of "-->"
        "00:00:01,000 \u2014> 00:00:02,000",
        "00:01,000 --> 00:02,000",  # minutes and seconds, no hours
        "0:00:01,0 --> 0:00:02,00",  # one-digit hours, short fractions
        "00:00:01.000-->00:00:02.000",
    ],
)
@pytest.mark.parametrize("number", ["2", "2  ", " 2\t"])
def test_timing_and_number_lines_of_uploads_are_read_as_every_road_reads_them(tmp_path, tmp_root, timing, number):
    text = f"1\n00:00:00,000 --> 00:00:01,000\nまず。\n\n{number}\n{timing}\n{TAIL}\n"
    out = k.process_files([write(tmp_path / "a_ja.srt", text)])[0]
    assert read(out) == "1\n00:00:00,000 --> 00:00:01,000\nまず。\n\n" + SPLIT_TAIL
    k.split_srt_file(write(tmp_path / "b.srt", text), str(tmp_path / "b_out.srt"))
    assert read(tmp_path / "b_out.srt") == read(out)


def test_short_fractions_are_decimal_fractions(tmp_path, tmp_root):
    text = "1\n00:00:01,5 --> 00:00:02,5\nはい。そう。\n"
    out = k.process_files([write(tmp_path / "a.srt", text)])[0]
    assert read(out) == ("1\n00:00:01,500 --> 00:00:02,000\nはい。\n\n2\n00:00:02,000 --> 00:00:02,500\nそう。\n\n")


def test_vtt_text_is_written_escaped(tmp_path, tmp_root):
    text = "WEBVTT\n\n1\n00:00:01.000 --> 00:00:04.000\n2 < 3 なので、5 > 4 です。A --> B の順。\n"
    out = k.process_files([write(tmp_path / "a.vtt", text)])[0]
    assert read(out) == (
        "WEBVTT\n\n1\n0:00:01.000 --> 0:00:02.900\n2 &lt; 3 なので、5 &gt; 4 です。\n\n"
        "2\n0:00:02.900 --> 0:00:04.000\nA --&gt; B の順。\n\n"
    )


# ----------------------------------------------- well-formed files, against a plain reference

LINE = st.text(alphabet="あい漢字はです。？?「」『』AbC ", min_size=1, max_size=12).map(str.strip).filter(bool)
CAPTION = st.tuples(
    st.integers(0, 36_000_000),  # start, ms
    st.integers(1000, 20_000),  # length, ms
    st.lists(LINE, min_size=1, max_size=3),
)


def clock(ms, sep):
    h, rest = divmod(ms, 3_600_000)
    m, rest = divmod(rest, 60_000)
    s, ms = divmod(rest, 1000)
    return f"{h:02d}:{m:02d}:{s:02d}{sep}{ms:03d}"


def restored(text):
    for swapped, mark in (("」。", "。」"), ("」？", "？」"), ("」?", "?」")):
        text = text.replace(swapped, mark)
    return text


@settings(max_examples=80, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(captions=st.lists(CAPTION, min_size=1, max_size=6))
def test_a_well_formed_srt_file_splits_as_the_srt_library_reads_and_composes_it(tmp_path, tmp_root, captions):
    text = "\n".join(
        f"{i}\n{clock(s, ',')} --> {clock(s + n, ',')}\n" + "\n".join(lines) + "\n"
        for i, (s, n, lines) in enumerate(captions, 1)
    )
    pieces, index = [], 1
    for subtitle in srt.parse(text):
        split, index = k.split_srt_segment(subtitle, index)
        pieces += split
    out = k.process_files([write(tmp_path / "w.srt", text)])[0]
    assert read(out) == srt.compose(pieces)


@settings(max_examples=80, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(captions=st.lists(CAPTION, min_size=1, max_size=6))
def test_a_well_formed_vtt_file_splits_as_its_captions_are_split_and_saved(tmp_path, tmp_root, captions):
    text = "WEBVTT\n\n" + "\n".join(
        f"{i}\n{clock(s, '.')} --> {clock(s + n, '.')}\n" + "\n".join(lines) + "\n"
        for i, (s, n, lines) in enumerate(captions, 1)
    )
    read_back = [
        {
            "id": str(i),
            "start": timedelta(milliseconds=s),
            "end": timedelta(milliseconds=s + n),
            "text": " ".join(lines) + " ",
        }
        for i, (s, n, lines) in enumerate(captions, 1)
    ]
    assert k.parse_vtt_file(write(tmp_path / "w.vtt", text)) == read_back
    expected = "WEBVTT\n\n" + "".join(
        f"{p['id']}\n{k.format_vtt_time(p['start'])} --> {k.format_vtt_time(p['end'])}\n{restored(p['text']).strip()}\n\n"
        for p in k.split_vtt_captions(read_back)
    )
    assert read(k.process_files([str(tmp_path / "w.vtt")])[0]) == expected
