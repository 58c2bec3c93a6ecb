"""Repair of translated subtitle text pasted back into the regrouping tab."""

import pytest

from tab7 import regroup_ops as r

srt_fix = r.correct_srt_format_from_text
vtt_fix = r.correct_vtt_format_from_text


def cues(text):
    """The rebuilt cues as (number, timing, text) triples."""
    if not text:
        return []
    groups = text.split("\n\n")
    return [tuple(g.split("\n")) for g in groups]


WELL_FORMED_SRT = (
    "1\n00:00:01,000 --> 00:00:02,000\nHello there\n\n"
    "2\n00:00:02,000 --> 00:00:03,500\nGood morning\n\n"
    "3\n00:00:03,500 --> 00:00:05,000\nSee you\n"
)


def test_well_formed_srt_comes_back_without_its_final_line_feed():
    assert srt_fix(WELL_FORMED_SRT) == WELL_FORMED_SRT[:-1]


def test_one_line_paste_with_broken_arrow_gives_the_cues():
    text = "1 00:00:01,000 --> 00:00:02,000 Hello world 2 00:00:02,000 - -> 00:00:03,000 Bye"
    assert cues(srt_fix(text)) == [
        ("1", "00:00:01,000 --> 00:00:02,000", "Hello world"),
        ("2", "00:00:02,000 --> 00:00:03,000", "Bye"),
    ]


@pytest.mark.parametrize(
    "timing, expected",
    [
        ("00 : 00 : 01 , 000 --> 00:00:02,000", "00:00:01,000 --> 00:00:02,000"),
        ("00:00:01,000 --> 00:00:02000", "00:00:01,000 --> 00:00:02,000"),
        ("00:00:03、500 --> 00:00:04,000", "00:00:03,500 --> 00:00:04,000"),
        ("00:00:01,000 - -> 00:00:02,000", "00:00:01,000 --> 00:00:02,000"),
        ("00:00:01,000 -- > 00:00:02,000", "00:00:01,000 --> 00:00:02,000"),
        ("00:00:01,000 -\n-> 00:00:02,000", "00:00:01,000 --> 00:00:02,000"),
    ],
)
def test_damaged_times_are_repaired(timing, expected):
    assert cues(srt_fix(f"1\n{timing}\nText\n")) == [("1", expected, "Text")]


@pytest.mark.parametrize(
    "body, expected",
    [
        ("Hello\nworld", "Hello world"),
        ("こんにちは\n世界", "こんにちは世界"),
        ("a\u3000b\u00a0c d", "a\u3000b\u00a0c d"),
        ("x\u200by", "xy"),
        ("a   b", "a   b"),
        ("a  b", "a  b"),
        ("a^b", "a^b"),
        # Digits, commas, colons and arrows in a text are the text's, never a time to mend.
        ("10, 20", "10, 20"),
        ("3 : 5", "3 : 5"),
        ("1 2 3", "1 2 3"),
        ("1、2、3", "1、2、3"),
        ("10:30500", "10:30500"),
        ("a - -> b", "a - -> b"),
    ],
)
def test_cue_texts_stay_as_pasted_never_mended_as_times(body, expected):
    assert cues(srt_fix(f"1\n00:00:01,000 --> 00:00:02,000\n{body}\n")) == [
        ("1", "00:00:01,000 --> 00:00:02,000", expected)
    ]


def test_text_before_the_first_header_is_dropped_and_long_numbers_are_kept_whole():
    text = "Translated by a service\n12345\n00:00:01,000 --> 00:00:02,000\nHi\n"
    assert cues(srt_fix(text)) == [("12345", "00:00:01,000 --> 00:00:02,000", "Hi")]


def test_digits_ending_a_text_stay_apart_from_the_next_cue_number_that_lost_its_line_break():
    text = "2\n00:00:02,000 --> 00:00:03,500\nin 2019 3\n00:00:03,500 --> 00:00:04,000\nNext\n"
    assert cues(srt_fix(text)) == [
        ("2", "00:00:02,000 --> 00:00:03,500", "in 2019"),
        ("3", "00:00:03,500 --> 00:00:04,000", "Next"),
    ]


THREE = [
    ("1", "00:00:01,000 --> 00:00:02,000", "こんにちは。"),
    ("2", "00:00:02,000 --> 00:00:03,500", "答えは42"),
    ("3", "00:00:03,500 --> 00:00:05,000", "さようなら→またね"),
]


def pasted(cues, arrow=" --> ", number=None, before="", after=""):
    """The cues as an SRT paste: cue 2 with another number line, each arrow replaced."""
    blocks = []
    for n, timing, text in cues:
        if number is not None and n == "2":
            n = number
        blocks.append(f"{n}\n{timing.replace(' --> ', arrow)}\n{text}\n")
    return before + "\n".join(blocks) + after


ARROWS = ["->", "→", "⇒", "－－＞", "－＞", "—>", "―>", "–>", "=>", " -> ", " → ", "\u3000⇒\u3000", " => "]


@pytest.mark.parametrize("arrow", ARROWS)
def test_arrows_machine_translation_makes_are_timing_arrows(arrow):
    assert cues(srt_fix(pasted(THREE, arrow))) == THREE
    one_changed = pasted(THREE[:1]) + "\n" + pasted(THREE[1:2], arrow) + "\n" + pasted(THREE[2:])
    assert cues(srt_fix(one_changed)) == THREE


@pytest.mark.parametrize(
    "number", ["２", "２．", "2.", "(2)", "（２）", "第2", "第２", "#2", "＃２", "No. 2", "No.2", " 2 ", "2\n"]
)
def test_cue_numbers_in_translated_forms(number):
    assert cues(srt_fix(pasted(THREE, number=number))) == THREE


@pytest.mark.parametrize(
    "text, expected",
    [
        # a cue without a number line keeps its own text and times
        (
            "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n00:00:02,000 --> 00:00:03,000\nWorld\n",
            [("1", "00:00:01,000 --> 00:00:02,000", "Hello"), ("2", "00:00:02,000 --> 00:00:03,000", "World")],
        ),
        (
            "00:00:01,000 --> 00:00:02,000\n答えは42\n\n00:00:02,000 --> 00:00:03,000\n次。\n",
            [("1", "00:00:01,000 --> 00:00:02,000", "答えは42"), ("2", "00:00:02,000 --> 00:00:03,000", "次。")],
        ),
        # digits ending a text right before the timing line are the lost cue number
        (
            "1\n00:00:01,000 --> 00:00:02,000\nこんにちは。2\n00:00:02,000 --> 00:00:03,000\n次。\n",
            [("1", "00:00:01,000 --> 00:00:02,000", "こんにちは。"), ("2", "00:00:02,000 --> 00:00:03,000", "次。")],
        ),
        # a number that is the text of the cue before
        (
            "1\n00:00:01,000 --> 00:00:02,000\n42\n\n00:00:02,000 --> 00:00:03,000\n次。\n",
            [("1", "00:00:01,000 --> 00:00:02,000", "42"), ("2", "00:00:02,000 --> 00:00:03,000", "次。")],
        ),
        # times in a cue text are text, whatever their arrow
        (
            "1\n00:00:01,000 --> 00:00:02,000\n10:00→11:00まで、1,000→2,000円\n",
            [("1", "00:00:01,000 --> 00:00:02,000", "10:00→11:00まで、1,000→2,000円")],
        ),
    ],
    ids=["srt-no-number", "all-without-numbers", "lost-line-break", "number-as-text", "arrow-in-text"],
)
def test_each_text_stays_with_its_own_cue(text, expected):
    assert cues(srt_fix(text)) == expected


@pytest.mark.parametrize(
    "before, after",
    [("```\n", "```\n"), ("```srt\n", "\n```"), ("Here is the translation:\n\n~~~\n", "~~~\n"), ("", "```")],
)
def test_code_fences_are_no_cue_text(before, after):
    assert cues(srt_fix(pasted(THREE, before=before, after=after))) == THREE


def test_quoted_table_cells_keep_all_their_lines():
    table = (
        '1\t00:00:01,000\t00:00:02,000\t"こんにちは。\n""元気""？"\n'
        '2\t00:00:02,000\t00:00:03,500\t"Hello\nworld"\r\n'
        '3\t00:00:03,500\t00:00:05,000\t"引用"です\n'
    )
    assert cues(srt_fix(table)) == [
        ("1", "00:00:01,000 --> 00:00:02,000", 'こんにちは。"元気"？'),
        ("2", "00:00:02,000 --> 00:00:03,500", "Hello world"),
        ("3", "00:00:03,500 --> 00:00:05,000", '"引用"です'),
    ]


def test_table_rows_become_cues():
    table = (
        "ID\tStart\tEnd\tJapanese\n"
        "1\t00:00:01,000\t00:00:02,000\tこんにちは\textra\n"
        "\n"
        "2\t00:00:02,000\t00:00:03,000\n"
        "3\t00:00:03,000\t00:00:04,000\t\n"
    )
    assert cues(srt_fix(table)) == [
        ("ID", "Start --> End", "Japanese"),
        ("1", "00:00:01,000 --> 00:00:02,000", "こんにちは"),
    ]


def test_a_table_holding_an_arrow_goes_through_the_cue_text_branch():
    table = "1\t00:00:01,000\t00:00:02,000\tA - -> B\n"
    assert "\t" not in srt_fix(table)


@pytest.mark.parametrize("text", ["", "no cue at all"])
def test_text_without_cues_gives_the_empty_text(text):
    assert srt_fix(text) == ""


def test_srt_repair_refuses_a_non_text():
    with pytest.raises(TypeError):
        srt_fix(None)


WELL_FORMED_VTT = (
    "WEBVTT\n\n1\n0:00:01.000 --> 0:00:03.500\nHello there\n\n2\n0:00:03.500 --> 0:00:05.000\nGood morning\n"
)


def test_well_formed_vtt_comes_back_without_its_final_line_feed():
    assert vtt_fix(WELL_FORMED_VTT) == WELL_FORMED_VTT[:-1]


def test_vtt_header_lines_are_dropped():
    text = WELL_FORMED_VTT.replace("WEBVTT", "WEBVTT - Kind: captions\nNOTE made in 2024", 1)
    assert vtt_fix(text) == WELL_FORMED_VTT[:-1]


def test_two_digit_hours_are_read_by_the_fallback_pattern():
    text = WELL_FORMED_VTT.replace("0:00:0", "00:00:0")
    assert vtt_fix(text) == text[:-1]


def test_vtt_hour_widths_follow_the_first_timing():
    text = "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\nA\n\n2\n0:00:02.000 --> 0:00:03.000\nB\n"
    assert cues(vtt_fix(text)[len("WEBVTT\n\n") :]) == [
        ("1", "00:00:01.000 --> 00:00:02.000", "A"),
        ("2", "00:00:02.000 --> 00:00:03.000", "B"),
    ]


@pytest.mark.parametrize("number", ["1 ", "1\u3000", "１． ", "No. 1 ", "(1) "])
def test_a_cue_number_on_its_timing_line_stays_with_its_cue(number):
    vtt = f"WEBVTT\n\n{number}0:00:01.000 --> 0:00:03.000\nA\n\n2\n0:00:03.000 --> 0:00:04.000\nB\n"
    assert cues(vtt_fix(vtt)[len("WEBVTT\n\n") :]) == [
        ("1", "0:00:01.000 --> 0:00:03.000", "A"),
        ("2", "0:00:03.000 --> 0:00:04.000", "B"),
    ]
    srt = f"{number}00:00:01,000 --> 00:00:03,000\nA\n\n2 00:00:03,000 --> 00:00:04,000\nB\n"
    assert cues(srt_fix(srt)) == [
        ("1", "00:00:01,000 --> 00:00:03,000", "A"),
        ("2", "00:00:03,000 --> 00:00:04,000", "B"),
    ]


@pytest.mark.parametrize(
    "timing, body, expected",
    [
        ("0 : 00 : 01.000 - -> 0:00:02.000", "A", [("1", "0:00:01.000 --> 0:00:02.000", "A")]),
        ("0:00:01.000 --> 0:00:02.000", "1、2", [("1", "0:00:01.000 --> 0:00:02.000", "1、2")]),
        ("0:00:01.000 --> 0:00:02.000", "a\u3000b c", [("1", "0:00:01.000 --> 0:00:02.000", "a\u3000b c")]),
    ],
)
def test_vtt_repairs(timing, body, expected):
    assert cues(vtt_fix(f"WEBVTT\n\n1\n{timing}\n{body}\n")[len("WEBVTT\n\n") :]) == expected


@pytest.mark.parametrize("hours", ["0", "00"])
@pytest.mark.parametrize("arrow", [" --> ", " → ", "->"])
def test_vtt_cues_without_numbers_are_kept(hours, arrow):
    timings = [f"{hours}:00:01.000 --> {hours}:00:02.000", f"{hours}:00:02.000 --> {hours}:00:03.500"]
    text = "WEBVTT\n\n" + "".join(
        f"{t.replace(' --> ', arrow)}\n{ja}\n\n" for t, ja in zip(timings, ["あ42", "い"], strict=True)
    )
    assert cues(vtt_fix(text)[len("WEBVTT\n\n") :]) == [("1", timings[0], "あ42"), ("2", timings[1], "い")]


def test_vtt_space_before_the_millisecond_point_is_repaired():
    text = "WEBVTT\n\n1\n0:00:00.000 --> 0:00:01.000\nA\n\n2\n0:00:01 .000 --> 0:00:02.000\nB\n"
    assert cues(vtt_fix(text)[len("WEBVTT\n\n") :]) == [
        ("1", "0:00:00.000 --> 0:00:01.000", "A"),
        ("2", "0:00:01.000 --> 0:00:02.000", "B"),
    ]


def test_vtt_table_row():
    out = vtt_fix("1\t0:00:01.000\t0:00:03.000\tこんにちは\n2\t0:00:03.000\t0:00:04.000\t\n")
    assert out == "WEBVTT\n\n1\n0:00:01.000 --> 0:00:03.000\nこんにちは"


@pytest.mark.parametrize("text", ["", "nothing here"])
def test_vtt_text_without_cues_gives_the_header_alone(text):
    assert vtt_fix(text) == "WEBVTT\n\n"


def test_vtt_repair_uses_the_module_header_removal(monkeypatch):
    seen = []

    def remover(sentence):
        seen.append(sentence)
        return "7\n0:00:01.000 --> 0:00:02.000\nX"

    monkeypatch.setattr(r, "webvtt_remover", remover)
    assert vtt_fix("anything --> here") == "WEBVTT\n\n7\n0:00:01.000 --> 0:00:02.000\nX"
    assert seen == ["anything --> here"]


@pytest.mark.parametrize(
    "call",
    [
        lambda: r.correct_srt_format_from_text("1\n00:00:01,000 --> 00:00:02,000\n\ud800\n"),
        lambda: r.correct_vtt_format_from_text("a\udc80b"),
        lambda: r.parse_segments(["1\n", "\ud83d\n"]),
        lambda: r.parse_segments("\ud800"),
    ],
)
def test_lone_surrogates_raise_a_unicode_error(call):
    # (a paste's is named for the page: a ValueError, as a UnicodeEncodeError is one)
    with pytest.raises(ValueError, match=r"\\ud[89abcdef]|surrogate"):
        call()


@pytest.mark.parametrize("fix, mark, header", [(srt_fix, ",", ""), (vtt_fix, ".", "WEBVTT\n\n")])
def test_a_cue_of_two_million_characters_is_repaired(fix, mark, header):
    # Text without clock times, digits and arrows in it: every pattern of the
    # repair scans it from end to end.
    long_text = "これは第3話の長い台詞です→次へ。" * 118_000
    times = [f"00:00:0{k}{mark}000 --> 00:00:0{k + 1}{mark}000" for k in (1, 2, 3)]
    pasted = f"1\n{times[0]}\nはい\n\n2\n{times[1]}\n{long_text}\n\n3\n{times[2]}\nさようなら\n"
    repaired = fix(header + pasted)
    assert repaired.startswith(header)
    assert cues(repaired[len(header) :]) == [
        ("1", times[0], "はい"),
        ("2", times[1], long_text),
        ("3", times[2], "さようなら"),
    ]
