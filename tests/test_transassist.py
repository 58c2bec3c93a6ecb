"""Timing-line normalizer of tab4.transassist_ops."""

import pytest

from tab4 import transassist_ops as t4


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
