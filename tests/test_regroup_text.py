"""Regrouping building blocks: clock texts, sentence pieces, period placeholders, WebVTT header removal."""

import inspect

import pytest

import tab7.regroup_ops as r

# ---------------------------------------------------------------- clock texts


@pytest.mark.parametrize(
    "text, seconds",
    [
        ("00:01:02,500", 62.5),
        ("01:02:03.250", 3723.25),
        ("1:2:3", 3723.0),
        ("02:03,5", 123.5),
        ("12:34", 754.0),
        ("0:01:02.500", 62.5),
        ("1.5:00:00", 5400.0),
        ("00:00:01,000\n", 1.0),
        (" 1 : 02 : 03,5 ", 3723.5),
        ("１:00:00", 3600.0),
    ],
)
def test_reading_clock_texts(text, seconds):
    value = r.convert_time_to_seconds(text)
    assert type(value) is float and value == seconds


@pytest.mark.parametrize(
    "text, reason",
    [
        ("5", "Unexpected time format: 5"),
        ("00:00:01.000 align:start", "Unexpected time format: 00:00:01.000 align:start"),
        ("00:01,5:00", "could not convert string to float: '01,5'"),
        ("00:00:1x", "could not convert string to float: '1x'"),
        ("00:00:0,5,5", "could not convert string to float: '0.5.5'"),
    ],
)
def test_unreadable_clock_texts_name_the_text_and_the_reason(text, reason):
    with pytest.raises(ValueError) as err:
        r.convert_time_to_seconds(time_str=text)
    assert str(err.value) == f"Error converting time: {text}, {reason}"


def test_reading_a_non_text_fails_like_a_missing_split():
    with pytest.raises(AttributeError):
        r.convert_time_to_seconds(5)


# Milliseconds are rounded first and then split, so 59.9996 s is one minute.
@pytest.mark.parametrize(
    "seconds, vtt, srt",
    [
        (0, "0:00:00.000", "00:00:00,000"),
        (5, "0:00:05.000", "00:00:05,000"),
        (62.5, "0:01:02.500", "00:01:02,500"),
        (3725.5, "1:02:05.500", "01:02:05,500"),
        (12.3456, "0:00:12.346", "00:00:12,346"),
        (1.0625, "0:00:01.062", "00:00:01,062"),
        (59.9994, "0:00:59.999", "00:00:59,999"),
        (59.9996, "0:01:00.000", "00:01:00,000"),
        (3599.9996, "1:00:00.000", "01:00:00,000"),
        (359999.9996, "100:00:00.000", "100:00:00,000"),
        (360000, "100:00:00.000", "100:00:00,000"),
        (-0.5, "-1:59:59.500", "-1:59:59,500"),
        (True, "0:00:01.000", "00:00:01,000"),
        (10**20, "27777777777777777:46:40.000", "27777777777777777:46:40,000"),
    ],
)
def test_writing_clock_texts(seconds, vtt, srt):
    assert r.convert_seconds_to_time(seconds) == vtt
    assert r.convert_seconds_to_time(seconds, "vtt") == vtt
    assert r.convert_seconds_to_time(seconds, format_type="srt") == srt
    assert r.convert_seconds_to_time(seconds, "VTT") == srt
    assert r.convert_seconds_to_time(seconds, None) == srt
    assert r.convert_seconds_to_time_srt(seconds) == srt


def test_writing_other_numbers_and_refusals():
    from decimal import Decimal
    from fractions import Fraction

    assert r.convert_seconds_to_time(Decimal("62.5")) == "0:01:02.500"
    assert r.convert_seconds_to_time_srt(Fraction(119999, 2000)) == "00:01:00,000"  # 59.9995 s, a tie up to even
    with pytest.raises(TypeError):
        r.convert_seconds_to_time(None)
    with pytest.raises(TypeError):
        r.convert_seconds_to_time("5")
    for bad in (float("inf"), float("nan")):
        with pytest.raises(ValueError):
            r.convert_seconds_to_time(bad)


def test_signatures():
    assert str(inspect.signature(r.convert_seconds_to_time)) == "(seconds, format_type='vtt')"
    assert str(inspect.signature(r.process_srt)) == "(lines, replace_word=True)"
    assert str(inspect.signature(r.process_vtt)) == "(lines, replace_words=True)"
    assert str(inspect.signature(r.split_segment)) == "(segment, start_time, end_time)"


# ---------------------------------------------------------------- splitting and merging


@pytest.mark.parametrize(
    "text, start, end, pieces",
    [
        (
            "Hello there. How are you? Fine",
            1.5,
            4.5,
            [
                ("Hello there.", 1.5, 2.7857142857142856),
                ("How are you?", 2.7857142857142856, 4.071428571428571),
                ("Fine", 4.071428571428571, 4.5),
            ],
        ),
        ("A! B.", 0.0, 10.0, [("A!", 0.0, 5.0), ("B.", 5.0, 10.0)]),
        (
            "Wow! That is great. And more",
            0.0,
            10.0,
            [
                ("Wow!", 0.0, 1.5384615384615385),
                ("That is great.", 1.5384615384615385, 6.9230769230769225),
                ("And more", 6.9230769230769225, 10.0),
            ],
        ),
        # the last piece ends at the end as given, not at the sum of the shares (12.345000000000002)
        ("  Hello   world.  ", 3.3, 12.345, [("Hello world.", 3.3, 12.345)]),
        ('He said "stop." and left', 0.0, 2.0, [('He said "stop." and left', 0.0, 2.0)]),
        ("Wait... what?", 0.0, 12.0, [("Wait...", 0.0, 7.0), ("what?", 7.0, 12.0)]),
        ("Wait\u2026 what?", 0.0, 1.0, [("Wait\u2026 what?", 0.0, 1.0)]),
        ("a\u3000b.\u00a0c", 0.0, 5.0, [("a b.", 0.0, 4.0), ("c", 4.0, 5.0)]),
        ("", 1.0, 2.0, [("", 1.0, 2.0)]),
        (" \n ", 1.0, 2.0, [(" \n ", 1.0, 2.0)]),
        ("x y", None, 2.0, [("x y", None, 2.0)]),
        ("A. B.", 4.0, 2.0, [("A.", 4.0, 3.0), ("B.", 3.0, 2.0)]),
        ("A. B.", 2.0, 2.0, [("A.", 2.0, 2.0), ("B.", 2.0, 2.0)]),
    ],
)
def test_split_segment(text, start, end, pieces):
    assert r.split_segment(text, start, end) == pieces


def test_split_keeps_the_start_it_was_given():
    first = r.split_segment(segment="One. Two.", start_time=0, end_time=4)[0]
    assert first == ("One.", 0, 2.0) and type(first[1]) is int
    assert r.split_segment(7, None, None) == [(7, None, None)]


@pytest.mark.parametrize(
    "pieces, merged",
    [
        (
            [
                ("Hello there.", 1.5, 2.8),
                ("How are you?", 2.8, 4.0),
                ("Fine", 4.0, 4.5),
                ("thanks.", 4.5, 5.55),
                ("Bye", 5.55, 6.0),
            ],
            [("Hello there.", 1.5, 2.8), ("How are you?", 2.8, 4.0), ("Fine thanks.", 4.0, 5.55), ("Bye", 5.55, 6.0)],
        ),
        ([("A!", 0.0, 5.0), ("B.", 5.0, 10.0)], [("A! B.", 0.0, 10.0)]),
        ([], []),
        ([("no end", 1, 2)], [("no end", 1, 2)]),
        ([("", 1.0, 2.0), ("Hi.", 2.0, 3.0)], [("Hi.", 2.0, 3.0)]),
        ([("So", 0.0, 1.0), ("", 1.0, 2.0), ("it is.", 2.0, 3.0)], [("So  it is.", 0.0, 3.0)]),
        ([["a", 0, 1], ("b", 1, 2)], [("a b", 0, 2)]),
    ],
)
def test_merge_segments(pieces, merged):
    assert r.merge_segments(pieces) == merged


def test_merge_refuses_pieces_of_the_wrong_shape():
    with pytest.raises(ValueError, match="expected 3"):
        r.merge_segments([("a", 1.0)])


def test_split_then_merge_across_cue_borders():
    pieces = r.split_segment("Hello there. How are you? Fine", 1.5, 4.5) + r.split_segment("thanks. Bye", 4.5, 6.0)
    assert r.merge_segments(pieces) == [
        ("Hello there.", 1.5, 2.7857142857142856),
        ("How are you?", 2.7857142857142856, 4.071428571428571),
        ("Fine thanks.", 4.071428571428571, 5.55),
        ("Bye", 5.55, 6.0),
    ]


# ---------------------------------------------------------------- period placeholders


@pytest.mark.parametrize(
    "text, protected, restored",
    [
        ("", "", ""),
        ("plain words", "plain words", "plain words"),
        ("Dr. Smith", "Dr<PERIOD> Smith", "Dr. Smith"),
        ("dr. smith", "dr<PERIOD> smith", "Dr. smith"),
        ("MDr. xdr.", "MDr. xdr.", "MDr. xdr."),
        ("Dr.Who", "Dr<PERIOD>Who", "Dr.Who"),
        ("Mr.Dr.", "Mr.Dr<PERIOD>", "Mr.Dr."),
        ("example.com", "example<DOTCOM>", "example.com"),
        ("example.com.", "example<DOTCOM>.", "example.com."),
        ("example.comedy", "example.comedy", "example.comedy"),
        ("site.org/x", "site<DOTORG>/x", "site.org/x"),
        ("at 9 a.m. today", "at 9 a[dot]m[dot] today", "at 9 a.m. today"),
        ("at 9 P.M. sharp", "at 9 P[dot]M[dot] sharp", "at 9 P.M. sharp"),
        ("a.m. 9a.m.\nA.m.\ta.m.", "a.m. 9a.m.\nA.m.\ta.m.", "a.m. 9a.m.\nA.m.\ta.m."),
        ("Wait...", "Wait[ddd]", "Wait\u2026"),
        ("Wait....", "Wait[ddd].", "Wait\u2026."),
        ("Hm\u2026", "Hm[ddd]", "Hm\u2026"),
    ],
)
def test_placeholders(text, protected, restored):
    assert r.replace_special_periods(text) == protected
    assert r.restore_special_periods(protected) == restored


def test_restore_turns_back_placeholders_found_in_the_text():
    assert r.restore_special_periods(text="see [dot] here") == "see . here"


# ---------------------------------------------------------------- WebVTT header removal

HEAD = "WEBVTT\n\n"


@pytest.mark.parametrize(
    "text, kept",
    [
        (HEAD + "1\n0:00:01.000 --> 0:00:02.000\nHello\n", "1\n0:00:01.000 --> 0:00:02.000\nHello\n"),
        (
            "\ufeffWEBVTT\nKind: captions\nLanguage: en\n\nNOTE hi\n\n1\n00:00:01.000 --> 00:00:02.000\nHi\n",
            "1\n00:00:01.000 --> 00:00:02.000\nHi\n",
        ),
        (
            "WEBVTT\r\n\r\n1\r\n0:00:01.000 --> 0:00:02.000 align:start\rHi\r\n",
            "1\n0:00:01.000 --> 0:00:02.000 align:start\nHi\n",
        ),
        # the earliest numbered cue, whichever hour width it has
        (
            HEAD + "1\n00:00:01.000 --> 00:00:02.000\nA\n\n2\n0:00:03.000 --> 0:00:04.000\nB\n",
            "1\n00:00:01.000 --> 00:00:02.000\nA\n\n2\n0:00:03.000 --> 0:00:04.000\nB\n",
        ),
        # the first cue whatever its hours: the cut takes nothing of a cue
        (
            HEAD + "1\n0:00:01.000 --> 00:00:02.000\nA\n\n2\n0:00:03.000 --> 0:00:04.000\nB\n",
            "1\n0:00:01.000 --> 00:00:02.000\nA\n\n2\n0:00:03.000 --> 0:00:04.000\nB\n",
        ),
        (HEAD + "cue-12\n0:00:01.000 --> 0:00:02.000\nA\n", "cue-12\n0:00:01.000 --> 0:00:02.000\nA\n"),
        (HEAD + "1\n\u200b0:00:01.000 --> 0:00:02.000\nA\u200c\n", "1\n0:00:01.000 --> 0:00:02.000\nA\n"),
        (HEAD + "00:01.000 --> 00:02.000\nA\n", "00:01.000 --> 00:02.000\nA\n"),
        (
            HEAD + "NOTE a\n\nSTYLE\n::cue {}\n\nstray\n\n2\n00:01.000 --> 00:02.000\nA\n",
            "2\n00:01.000 --> 00:02.000\nA\n",
        ),
        ("WEBVTT\n\nNo cue here.\n", "WEBVTT\n\nNo cue here.\n"),
        (HEAD + "\u0661\n\u0660:00:01.000 --> 0:00:02.000\nA\n", "\u0661\n\u0660:00:01.000 --> 0:00:02.000\nA\n"),
        ("", ""),
    ],
)
def test_webvtt_remover(text, kept):
    assert r.webvtt_remover(text) == kept


def test_webvtt_rm_works_on_lines_and_keeps_zero_width_characters():
    assert r.webvtt_rm(["WEBVTT\n", "\n", "1\n", "0:00:01.000 --> 0:00:02.000\n", "Hello\n"]) == [
        "1",
        "0:00:01.000 --> 0:00:02.000",
        "Hello",
    ]
    assert r.webvtt_rm(dic=["WEBVTT\n", "\n", "00:01.000 --> 00:02.000\n", "A"]) == ["00:01.000 --> 00:02.000", "A"]
    # a zero-width character beside the number stays in the line form
    lines = ["WEBVTT\n", "\n", "1\u200b\n", "0:00:01.000 --> 0:00:02.000\n", "A\u200b\x0cB\n"]
    assert r.webvtt_rm(lines) == ["1\u200b", "0:00:01.000 --> 0:00:02.000", "A\u200b", "B"]
    assert r.webvtt_rm(["WEBVTT\n", "\n", "NOTE\n"]) == ["WEBVTT", "", "NOTE"]
    assert r.webvtt_rm([]) == []
    with pytest.raises(TypeError):
        r.webvtt_rm([b"1\n"])
    with pytest.raises(TypeError):
        r.webvtt_remover(None)


@pytest.mark.parametrize(
    "first",
    [
        "1\n00:01.000 --> 00:02.500\n",  # no hours
        "intro\n00:00:01.000 --> 00:00:02.500\n",  # an identifier
        "00:00:01.000 --> 00:00:02.500 align:start\n",  # no number
        "1\n9:59:59.000 --> 10:00:01.000\n",  # hours of two widths
    ],
)
def test_the_first_cue_survives_header_removal(first):
    text = "WEBVTT\nKind: captions\n\nNOTE hi\n\n" + first + "Hello.\n\n2\n10:00:03.000 --> 10:00:04.500\nBye.\n"
    assert r.webvtt_remover(text).startswith(first)
    triples = r.parse_segments(r.webvtt_rm(text.splitlines(keepends=True)))
    assert [t[0] for t in triples] == ["Hello.", "Bye."]
