"""Cue parsers of tab3.pairsheet_ops: parse_srt and parse_vtt."""

import os
import re

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from conftest import SAMPLES, each_sample, needs_samples
from tab3 import pairsheet_ops as p


def cue(i, start, end, text):
    return {"ID": i, "Start": start, "End": end, "Text": text}


@pytest.fixture
def write(tmp_path):
    def write(content, name="sub.srt"):
        path = tmp_path / name
        path.write_bytes(content.encode("utf-8") if isinstance(content, str) else content)
        return str(path)

    return write


SRT_CASES = [
    pytest.param(
        "1\n00:00:01,000 --> 00:00:02,500\nHello, world\n\n2\n00:00:03,000 --> 00:00:04,000\nBye\n",
        [cue(1, "00:00:01,000", "00:00:02,500", "Hello, world "), cue(2, "00:00:03,000", "00:00:04,000", "Bye ")],
        id="two-cues",
    ),
    pytest.param(
        "1\n00:00:01,000 --> 00:00:02,000\nTwo\nlines\n\n\n2\n00:00:03,000 --> 00:00:04,000\nA\n3\n00:00:05,000 --> 00:00:06,000\nB",
        [
            cue(1, "00:00:01,000", "00:00:02,000", "Two lines  "),
            cue(2, "00:00:03,000", "00:00:04,000", "A"),
            cue(3, "00:00:05,000", "00:00:06,000", "B"),
        ],
        id="blank-lines-and-end-without-line-feed",
    ),
    pytest.param(
        "1\n00:00:01,000 --> 00:00:02,000\n\n2\n00:00:03,000 --> 00:00:04,000\nX\n",
        [cue(1, "00:00:01,000", "00:00:02,000", ""), cue(2, "00:00:03,000", "00:00:04,000", "X ")],
        id="empty-text",
    ),
    pytest.param(
        "1\n00:00:01,000 --> 00:00:02,000\nWe have\n3 apples\n1984\n\n2\n00:00:03,000 --> 00:00:04,000\nBye\n",
        [
            cue(1, "00:00:01,000", "00:00:02,000", "We have 3 apples 1984 "),
            cue(2, "00:00:03,000", "00:00:04,000", "Bye "),
        ],
        id="text-lines-starting-with-digits-stay-text",
    ),
    pytest.param(
        "1\n00:00:01,000 --> 00:00:02,000\n１２ monkeys\n\n007\n00:00:03,000 --> 00:00:04,000\nBond\n\n１\n00:00:05,000 --> 00:00:06,000\nOne\n",
        [
            cue(1, "00:00:01,000", "00:00:02,000", "１２ monkeys "),
            cue(7, "00:00:03,000", "00:00:04,000", "Bond "),
            cue(1, "00:00:05,000", "00:00:06,000", "One "),
        ],
        id="numbers-of-any-digits",
    ),
    pytest.param(
        "\ufeff1\n00:00:01,000 --> 00:00:02,000\nA\u200bB\u200cC\u200dD\ufeffE\n",
        [cue(1, "00:00:01,000", "00:00:02,000", "AB\u200cC\u200dD\ufeffE ")],
        id="byte-order-mark-and-zero-width",
    ),
    pytest.param(
        "1\n0:00:01.5 --> 0:00:02,25\nShort forms\n\n00:00:03,000 --> 00:00:04,000 X1:40 X2:600\nNo number, coordinates\n",
        [
            cue(1, "00:00:01,500", "00:00:02,250", "Short forms "),
            cue(2, "00:00:03,000", "00:00:04,000", "No number, coordinates "),
        ],
        id="timing-forms-normalized",
    ),
    pytest.param(
        "1\r\n00:00:01,000 --> 00:00:02,000\rA\r\rB\n2\r00:00:03,000 --> 00:00:04,000\r\nC",
        [cue(1, "00:00:01,000", "00:00:02,000", "A  B"), cue(2, "00:00:03,000", "00:00:04,000", "C")],
        id="cr-and-crlf-line-ends",
    ),
    pytest.param("", [], id="empty-file"),
    pytest.param("just some text\n2\nmore\n", [], id="no-cue"),
]


@pytest.mark.parametrize("content, expected", SRT_CASES)
def test_parse_srt(write, content, expected):
    assert p.parse_srt(write(content)) == expected


VTT_IN_THE_WILD = """WEBVTT - a header line
X-TIMESTAMP-MAP=LOCAL:00:00:00.000,MPEGTS:0

NOTE
A comment that
spans 2 lines

STYLE
::cue { color: yellow; }

REGION
id:fred width:40%

intro
00:01.000 --> 00:04.000 region:fred align:left
Never drink liquid nitrogen.

00:05.000 --> 00:09.500
\u2014 It will perforate
your stomach.

NOTE between cues

7
00:00:10.000 --> 00:00:12.000 position:10%
Seven
1984

1:02:03.004 --> 1:02:04.000
Last
"""


def test_parse_vtt_in_the_wild(write):
    assert p.parse_vtt(write(VTT_IN_THE_WILD, "talk.vtt")) == [
        cue(1, "00:00:01.000", "00:00:04.000", "Never drink liquid nitrogen. "),
        cue(2, "00:00:05.000", "00:00:09.500", "\u2014 It will perforate your stomach. "),
        cue(7, "00:00:10.000", "00:00:12.000", "Seven 1984 "),
        cue(8, "01:02:03.004", "01:02:04.000", "Last "),
    ]


def test_parse_vtt_keeps_unnumbered_cues_before_numbered_ones(write):
    text = "\ufeffWEBVTT\r\n\r\n00:00:01.000 --> 00:00:02.000\r\nA\u200c\r\n\r\n5\r\n00:00:03.000 --> 00:00:04.000\r\nB\r\n"
    assert p.parse_vtt(write(text, "x.vtt")) == [
        cue(1, "00:00:01.000", "00:00:02.000", "A "),
        cue(5, "00:00:03.000", "00:00:04.000", "B "),
    ]


def test_parsers_look_up_their_helpers_when_they_run(write, monkeypatch):
    calls = []

    def unify(lines, kind):
        calls.append(("unify", list(lines), kind))
        return lines  # no normalization: only the exact forms are read

    def remover(text):
        calls.append(("remover", text))
        return text

    monkeypatch.setattr(p.t4, "unify_timestamps_forlist", unify)
    monkeypatch.setattr(p.t7, "webvtt_remover", remover)
    srt = "1\n0:00:01,000 --> 0:00:02,000\nA\n\n2\n00:00:03,000 --> 00:00:04,000\nB"
    # Every hour width is read, as written: a file that mixes them loses no cue.
    assert p.parse_srt(write(srt)) == [
        cue(1, "0:00:01,000", "0:00:02,000", "A "),
        cue(2, "00:00:03,000", "00:00:04,000", "B"),
    ]
    assert calls == [
        (
            "unify",
            ["1\n", "0:00:01,000 --> 0:00:02,000\n", "A\n", "\n", "2\n", "00:00:03,000 --> 00:00:04,000\n", "B"],
            "srt",
        )
    ]
    calls.clear()
    vtt = "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\nA\n\n2\n0:00:03.000 --> 0:00:04.000\nB\n"
    assert p.parse_vtt(write(vtt, "x.vtt")) == [
        cue(1, "00:00:01.000", "00:00:02.000", "A "),
        cue(2, "0:00:03.000", "0:00:04.000", "B "),
    ]
    assert [c[0] for c in calls] == ["unify", "remover"] and calls[0][2] == "vtt"
    calls.clear()
    assert p.parse_srt(write("")) == [] and calls == [("unify", [], "srt")]


ONE_CUE = ["1\n", "00:00:01,000 --> 00:00:02,000\n", "A\n"]


@pytest.mark.parametrize(
    "give_back",
    [
        pytest.param(lambda lines, kept: kept.append(lines) or lines, id="a-list-the-unifier-keeps"),
        pytest.param(lambda lines, kept: tuple(lines), id="tuple"),
        pytest.param(lambda lines, kept: iter(lines), id="iterator"),
    ],
)
def test_the_unifiers_result_is_joined_and_left_as_it_is(write, monkeypatch, give_back):
    kept = []
    monkeypatch.setattr(p.t4, "unify_timestamps_forlist", lambda lines, kind: give_back(lines, kept))
    assert p.parse_srt(write("".join(ONE_CUE))) == [cue(1, "00:00:01,000", "00:00:02,000", "A ")]
    assert kept in ([], [ONE_CUE])


def test_a_unifier_result_holding_no_text_raises_the_join_error(write, monkeypatch):
    monkeypatch.setattr(p.t4, "unify_timestamps_forlist", lambda lines, kind: lines[:1] + [2])
    with pytest.raises(TypeError, match="^sequence item 1: expected str instance, int found$"):
        p.parse_srt(write("".join(ONE_CUE)))


def test_parse_srt_keeps_the_times_as_the_unifier_leaves_them(write, monkeypatch):
    monkeypatch.setattr(p.t4, "unify_timestamps_forlist", lambda lines, kind: lines)
    srt = "1\n00:00:01.000 --> 00:00:02.000\nDot\n\n2\n100:00:01,000 --> 100:00:02,000\nHours\n\n3\n00:00:05,000 --> 00:00:06,000\nOk\n"
    assert p.parse_srt(write(srt)) == [
        cue(1, "00:00:01.000", "00:00:02.000", "Dot "),
        cue(2, "100:00:01,000", "100:00:02,000", "Hours "),
        cue(3, "00:00:05,000", "00:00:06,000", "Ok "),
    ]


@pytest.mark.parametrize("content, error", [(b"1\n00:00:01,000 --> 00:00:02,000\n\xff\xfe\n", UnicodeDecodeError)])
def test_bad_bytes_raise(write, content, error):
    with pytest.raises(error):
        p.parse_srt(write(content))


def test_missing_file_raises(tmp_path):
    with pytest.raises(FileNotFoundError):
        p.parse_vtt(str(tmp_path / "missing.vtt"))


# The unifier's common form: hours of two digits or more.
SRT_TIME = re.compile(r"\d{2,}:\d{2}:\d{2},\d{3}")
VTT_TIME = re.compile(r"\d{2,}:\d{2}:\d{2}\.\d{3}")


@pytest.mark.parametrize("name", each_sample())
def test_sample_files_parse_without_crash(name):
    path = os.path.join(SAMPLES, name)
    vtt = name.endswith(".vtt")
    try:
        cues = (p.parse_vtt if vtt else p.parse_srt)(path)
    except UnicodeDecodeError:
        return  # files in other encodings are refused, not misread
    time = VTT_TIME if vtt else SRT_TIME
    for c in cues:
        assert list(c) == ["ID", "Start", "End", "Text"] and isinstance(c["ID"], int)
        assert time.fullmatch(c["Start"]) and time.fullmatch(c["End"])
        assert "\n" not in c["Text"]


@pytest.mark.parametrize(
    "name, count, first",
    [
        (
            "1c7_vtt-test-file_2. No Index Number, download using youtube-dl.vtt",
            13,
            cue(
                1, "00:00:00.160", "00:00:03.540", "Hi I\u2019m John Green and this is Crash Course European History. "
            ),
        ),
        (
            "AlexPoint_SubtitlesParser_Example With Comments.vtt",
            2,
            cue(1, "00:00:01.000", "00:00:04.000", "Never drink liquid nitrogen. "),
        ),
        (
            "byroot_pysrt_bom-utf-8.srt",
            7,
            cue(
                1,
                "00:00:06,500",
                "00:00:09,000",
                "About 2 months ago I found myself on the comment section of YouTube ",
            ),
        ),
        ("tkarabela_pysubs2_vtt_example.vtt", 11, cue(1, "00:00:08.013", "00:00:16.000", "<lang en-GB>Cyan!</lang>  ")),
    ],
)
@needs_samples
def test_sample_cues_keep_their_own_times(name, count, first):
    path = os.path.join(SAMPLES, name)
    cues = (p.parse_vtt if name.endswith(".vtt") else p.parse_srt)(path)
    assert len(cues) == count and cues[0] == first


@pytest.mark.parametrize("parse", [p.parse_srt, p.parse_vtt])
def test_a_path_with_a_lone_surrogate_raises_a_unicode_error(parse):
    with pytest.raises(UnicodeEncodeError):
        parse("\ud800.srt")


# ---------------------------------------------------------------- damaged uploads

THREE = "1\n00:00:01,000 --> 00:00:02,500\nHello.\n\n2\n00:00:03,000 --> 00:00:04,500\nTwo.\n\n3\n{timing}\nRain.\n"
THREE_CUES = [
    cue(1, "00:00:01,000", "00:00:02,500", "Hello. "),
    cue(2, "00:00:03,000", "00:00:04,500", "Two. "),
    cue(3, "00:00:05,600", "00:00:07,250", "Rain. "),
]


@pytest.mark.parametrize(
    "content, name, expected",
    [
        # the arrows word processors make of "-->": a timing, not text of the cue above
        (THREE.format(timing="00:00:05,600 \u2013> 00:00:07,250"), "sub.srt", THREE_CUES),
        (THREE.format(timing="00:00:05,600 \u2014> 00:00:07,250"), "sub.srt", THREE_CUES),
        (THREE.format(timing="00:00:05,600 \u2014 00:00:07,250"), "sub.srt", THREE_CUES),
        (
            "WEBVTT\n\n" + THREE.format(timing="00:00:05.600 \u2013> 00:00:07.250").replace(",", "."),
            "sub.vtt",
            [{**c, "Start": c["Start"].replace(",", "."), "End": c["End"].replace(",", ".")} for c in THREE_CUES],
        ),
        # number lines with blanks around them: cue numbers, not text of the cue above
        (
            THREE.format(timing="00:00:05,600 --> 00:00:07,250")
            .replace("1\n00", "1 \n00")
            .replace("2\n00", "2  \n00")
            .replace("3\n00", " 3\n00"),
            "sub.srt",
            THREE_CUES,
        ),
    ],
    ids=["en-dash", "em-dash", "em-dash-alone", "vtt-en-dash", "blank-padded-numbers"],
)
def test_damaged_timing_and_number_lines_are_read(write, page_warnings, content, name, expected):
    parse = p.parse_vtt if name.endswith(".vtt") else p.parse_srt
    assert parse(write(content, name)) == expected
    assert page_warnings == []


@pytest.mark.parametrize(
    "content, name, timing, named",
    [
        # a line before the first cue, whose words another cue holds: still named
        (
            "はい\n\n1\n00:00:01,000 --> 00:00:02,000\nはい、そうです。\n",
            "ja.srt",
            None,
            "1行目「はい」",
        ),
        # a timing line the reader cannot read (a negative time, hours too large): named with its line and
        # the reason, in the words every tab uses; the text under it is named as in no cue
        (
            THREE.format(timing="-00:00:05,600 --> 00:00:07,250"),
            "ja.srt",
            "「ja.srt」の10行目のタイムスタンプ「-00:00:05,600 --> 00:00:07,250」を読めません（負の時刻です）。"
            '(ja.srt, line 10: cannot read the timing "-00:00:05,600 --> 00:00:07,250": a negative time.)',
            "11行目「Rain.」",
        ),
        (
            "WEBVTT\n\nintro\n99999999999999999999:00:01.000 --> 00:00:02.500\nLost\n\n00:00:03.000 --> 00:00:04.500\nKept\n",
            "ja.vtt",
            "「ja.vtt」の4行目のタイムスタンプ「99999999999999999999:00:01.000 --> 00:00:02.500」を読めません"
            "（時間の桁が多すぎます（9桁まで））。(ja.vtt, line 4: cannot read the timing "
            '"99999999999999999999:00:01.000 --> 00:00:02.500": hours of more than nine digits.)',
            "5行目「Lost」",
        ),
    ],
    ids=["stray-line", "negative-time", "huge-hours"],
)
def test_lines_no_cue_holds_are_named_by_line(write, page_warnings, content, name, timing, named):
    parse = p.parse_vtt if name.endswith(".vtt") else p.parse_srt
    cues = parse(write(content, name))
    assert cues and all("Lost" not in c["Text"] and "Rain" not in c["Text"] for c in cues)
    [warning] = page_warnings
    assert warning.startswith(f"{timing} 「{name}」の" if timing else f"「{name}」の")
    assert f"字幕に入っていません: {named}。" in warning


# Well-formed files, read as the documented patterns read them.
REFERENCE = {
    "srt": re.compile(r"(\d+)\n(\d{2}:\d{2}:\d{2},\d{3}) --> (\d{2}:\d{2}:\d{2},\d{3})\n(.*?)(?=\n\d|\Z)", re.DOTALL),
    "vtt": re.compile(r"(\d+)\n(\d{2}:\d{2}:\d{2}\.\d{3}) --> (\d{2}:\d{2}:\d{2}\.\d{3})\n(.*?)(?=\n\d|\Z)", re.DOTALL),
}
TEXT_LINE = st.text(alphabet="abcxyz ABC.,!?'あいう漢字-", min_size=1, max_size=12).filter(lambda s: s.strip())


@st.composite
def well_formed(draw, kind):
    sep = "," if kind == "srt" else "."
    blocks, ms = [], 0
    for number in range(1, draw(st.integers(1, 6)) + 1):
        start = ms + draw(st.integers(0, 5000))
        ms = start + draw(st.integers(1, 400_000_000))

        def clock(t):
            return f"{t // 3_600_000 % 100:02d}:{t // 60000 % 60:02d}:{t // 1000 % 60:02d}{sep}{t % 1000:03d}"

        lines = draw(st.lists(TEXT_LINE, max_size=3))
        gap = "\n" * draw(st.integers(1, 3))
        blocks.append(f"{number}\n{clock(start)} --> {clock(ms)}\n" + "".join(line + "\n" for line in lines) + gap)
    text = "".join(blocks)
    if lines and draw(st.booleans()):  # the file ends with the last text line, with or without its line end
        text = text.rstrip("\n") + draw(st.sampled_from(["", "\n"]))
    return ("WEBVTT\n\n" if kind == "vtt" else "") + text


@pytest.mark.parametrize("kind", ["srt", "vtt"])
@given(data=st.data())
@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
def test_well_formed_files_read_as_the_documented_patterns_read_them(tmp_path, kind, data):
    text = data.draw(well_formed(kind))
    path = tmp_path / ("w." + kind)
    path.write_text(text, encoding="utf-8")
    expected = [cue(int(n), s, e, t.replace("\n", " ")) for n, s, e, t in REFERENCE[kind].findall(text)]
    assert (p.parse_vtt if kind == "vtt" else p.parse_srt)(str(path)) == expected
