"""Cue readers, the flattened-WebVTT cutter and the zero-width cleaner of tab5.office_ops."""

import inspect

import pytest

from tab5 import office_ops as o


def cue(i, start, end, text):
    return {"ID": i, "Start": start, "End": end, "Text": text}


def test_module_names_and_signatures():
    names = [
        "webvtt_remover_NR",
        "remove_special_characters",
        "clean_excel_data",
        "excel_to_srt",
        "excel_to_vtt",
        "convert_docx_to_srttxt",
        "clear_inputs",
        "process_doc_files",
        "clear_both",
        "parse_srt_c",
        "parse_vtt_c",
        "create_excel_from_srt_c",
    ]
    functions = [n for n in vars(o) if callable(getattr(o, n)) and n in names]
    assert functions == names
    assert str(inspect.signature(o.excel_to_srt)) == "(excel_path, output_srt_path)"
    assert str(inspect.signature(o.create_excel_from_srt_c)) == "(srt_content, file_name)"
    assert str(inspect.signature(o.clear_inputs)) == "()"
    for bound in [
        "Document",
        "tempfile",
        "os",
        "re",
        "zipfile",
        "t4",
        "pd",
        "Alignment",
        "Font",
        "PatternFill",
        "datetime",
    ]:
        assert hasattr(o, bound)
    assert o.t4.__name__ == "tab4.transassist_ops"


SRT = "1\n00:00:01,000 --> 00:00:02,500\nHello\nworld.\n\n2\n00:00:03,000 --> 00:00:04,000\nBye.\n"


def test_srt_cues_with_joined_lines():
    assert o.parse_srt_c(SRT) == [
        cue(1, "00:00:01,000", "00:00:02,500", "Hello world."),
        cue(2, "00:00:03,000", "00:00:04,000", "Bye."),
    ]
    assert list(o.parse_srt_c(SRT)[0]) == ["ID", "Start", "End", "Text"]
    assert o.parse_srt_c(srt_content=SRT) == o.parse_srt_c(SRT)


@pytest.mark.parametrize("ending", ["", "\n", "\n\n", "\n\n\n"])
def test_text_never_carries_the_file_end(ending):
    assert o.parse_srt_c(SRT.rstrip("\n") + ending)[-1]["Text"] == "Bye."


@pytest.mark.parametrize(
    "text, expected",
    [
        # one-digit hours keep their single digit
        ("1\n0:00:01,000 --> 0:00:02,000\nA\n", [cue(1, "0:00:01,000", "0:00:02,000", "A")]),
        # both hour widths in one text: every cue is read
        (
            "1\n0:00:01,000 --> 0:00:02,000\nA\n\n2\n00:00:03,000 --> 00:00:04,000\nB\n",
            [cue(1, "0:00:01,000", "0:00:02,000", "A"), cue(2, "00:00:03,000", "00:00:04,000", "B")],
        ),
        # leading zeros of the number vanish; Unicode digits count
        ("007\n00:00:01,000 --> 00:00:02,000\nA\n", [cue(7, "00:00:01,000", "00:00:02,000", "A")]),
        ("١٢\n00:00:01,000 --> 00:00:02,000\nA\n", [cue(12, "00:00:01,000", "00:00:02,000", "A")]),
        # several blank lines between cues
        (
            "1\n00:00:01,000 --> 00:00:02,000\nA\n\n\n\n2\n00:00:02,000 --> 00:00:03,000\nB",
            [cue(1, "00:00:01,000", "00:00:02,000", "A"), cue(2, "00:00:02,000", "00:00:03,000", "B")],
        ),
        # a cue without text followed by a blank line does not swallow the next cue
        (
            "1\n00:00:01,000 --> 00:00:02,000\n\n2\n00:00:02,000 --> 00:00:03,000\nB\n",
            [cue(1, "00:00:01,000", "00:00:02,000", ""), cue(2, "00:00:02,000", "00:00:03,000", "B")],
        ),
        # a separator line of blanks ends the cue like an empty one
        (
            "1\n00:00:01,000 --> 00:00:02,000\nA\n   \n2\n00:00:02,000 --> 00:00:03,000\nB\n",
            [cue(1, "00:00:01,000", "00:00:02,000", "A"), cue(2, "00:00:02,000", "00:00:03,000", "B")],
        ),
        # no blank line before the next cue: the text still ends there
        (
            "1\n00:00:01,000 --> 00:00:02,000\nA\n2\n00:00:02,000 --> 00:00:03,000\nB\n",
            [cue(1, "00:00:01,000", "00:00:02,000", "A"), cue(2, "00:00:02,000", "00:00:03,000", "B")],
        ),
        # a digits-only text line is text, not a cue number
        (
            "1\n00:00:01,000 --> 00:00:02,000\nIn\n1984\n\n2\n00:00:02,000 --> 00:00:03,000\nB\n",
            [cue(1, "00:00:01,000", "00:00:02,000", "In 1984"), cue(2, "00:00:02,000", "00:00:03,000", "B")],
        ),
        # a cue without its number line takes the next number
        (
            "5\n00:00:01,000 --> 00:00:02,000\nA\n\n00:00:02,000 --> 00:00:03,000\nB\n",
            [cue(5, "00:00:01,000", "00:00:02,000", "A"), cue(6, "00:00:02,000", "00:00:03,000", "B")],
        ),
        # repeated numbers stay as they are; texts are not trimmed
        (
            "1\n00:00:01,000 --> 00:00:02,000\n A \n\n1\n00:00:02,000 --> 00:00:03,000\nB\n",
            [cue(1, "00:00:01,000", "00:00:02,000", " A "), cue(1, "00:00:02,000", "00:00:03,000", "B")],
        ),
        # byte-order mark and CR LF line ends
        ("\ufeff1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n\r\n", [cue(1, "00:00:01,000", "00:00:02,000", "A")]),
        # a last cue without text
        ("1\n00:00:01,000 --> 00:00:02,000", [cue(1, "00:00:01,000", "00:00:02,000", "")]),
        # zero-width characters are kept; the text before the first cue is no cue
        ("junk\n\n1\n00:00:01,000 --> 00:00:02,000\nA\u200bB\n", [cue(1, "00:00:01,000", "00:00:02,000", "A\u200bB")]),
        ("", []),
        ("just some words\n", []),
    ],
)
def test_srt_cases(text, expected):
    assert o.parse_srt_c(text) == expected


def test_unreadable_timing_line_ends_the_cue_before_it():
    text = (
        "1\n00:00:01,000 --> 00:00:02,000\nA\n2\n00:00:02,000 --> 00:61:03,000\nB\n\n"
        "3\n00:00:03,000 --> 00:00:04,000\nC\n"
    )
    assert o.parse_srt_c(text) == [
        cue(1, "00:00:01,000", "00:00:02,000", "A"),
        cue(3, "00:00:03,000", "00:00:04,000", "C"),
    ]


@pytest.mark.parametrize(
    "text, expected",
    [
        # the other separator before the milliseconds: read as every road reads an upload, written in the file's form
        ("1\n00:00:02.000 --> 00:00:03.000\nB\n", [cue(1, "00:00:02,000", "00:00:03,000", "B")]),
        # the arrows word processors make of "-->"
        ("1\n00:00:02,000 \u2013> 00:00:03,000\nB\n", [cue(1, "00:00:02,000", "00:00:03,000", "B")]),
        # a number line with blanks after it is the cue's number, not text of the cue above
        (
            "1\n00:00:01,000 --> 00:00:02,000\nA\n\n2  \n00:00:02,000 --> 00:00:03,000\nB\n",
            [cue(1, "00:00:01,000", "00:00:02,000", "A"), cue(2, "00:00:02,000", "00:00:03,000", "B")],
        ),
        # text after the end time is the cue's first line
        ("1\n00:00:02,000 --> 00:00:03,000 B\nC\n", [cue(1, "00:00:02,000", "00:00:03,000", "B C")]),
    ],
)
def test_uploads_read_as_the_shared_reader_reads_them(text, expected):
    assert o.parse_srt_c(text) == expected


WILD_VTT = """WEBVTT
Kind: captions
Language: en

STYLE
::cue { color: yellow }

NOTE a comment
that spans two lines

REGION
id:fred

intro
00:00:01.000 --> 00:00:02.000 align:start position:10%
Hello there.

00:00:02.000 --> 00:00:03.500
<v Bob>General
Kenobi.

7
00:00:04.000 --> 00:00:05.000 line:0
1984

NOTE closing remark

00:00:05.000 --> 00:00:06.000
The end.
"""


def test_vtt_in_the_wild():
    assert o.parse_vtt_c(WILD_VTT) == [
        cue(1, "00:00:01.000", "00:00:02.000", "Hello there."),
        cue(2, "00:00:02.000", "00:00:03.500", "<v Bob>General Kenobi."),
        cue(7, "00:00:04.000", "00:00:05.000", "1984"),
        cue(8, "00:00:05.000", "00:00:06.000", "The end."),
    ]


def test_vtt_after_the_timestamp_unifier():
    # hours omitted and cue settings: the unifier brings them to the form the reader takes
    text = "\ufeffWEBVTT\n\n00:01.000 --> 00:02.500 align:start\nA\n\n01:00:02.500 --> 01:00:03.000\nB\n"
    assert o.parse_vtt_c(o.t4.unify_timestamps_vtt(text)) == [
        cue(1, "00:00:01.000", "00:00:02.500", "A"),
        cue(2, "01:00:02.500", "01:00:03.000", "B"),
    ]


def test_times_are_given_in_the_files_own_form():
    assert o.parse_vtt_c("1\n00:00:01,000 --> 00:00:02,000\nA\n") == [cue(1, "00:00:01.000", "00:00:02.000", "A")]
    assert o.parse_vtt_c("1\n00:01.5 --> 0:00:02.000\nA\n") == [cue(1, "00:00:01.500", "0:00:02.000", "A")]
    assert o.parse_srt_c("1\n00:00:01.000 --> 00:00:02.000\nA\n") == [cue(1, "00:00:01,000", "00:00:02,000", "A")]


@pytest.mark.parametrize("bad", [None, 3, b"1\n00:00:01,000 --> 00:00:02,000\nA\n"])
def test_parsers_refuse_non_text(bad):
    with pytest.raises(TypeError):
        o.parse_srt_c(bad)
    with pytest.raises(TypeError):
        o.parse_vtt_c(bad)


@pytest.mark.parametrize(
    "text, expected",
    [
        ("no glued run\r\nhere\u200b\r", "no glued run\nhere\n"),
        ("10:00:01.000-->0:00:02.000 Hi", "10:00:01.000-->0:00:02.000 Hi"),
        ("WEBVTT\n\n10:00:01.000-->0:00:02.000 Hi", "10:00:01.000-->0:00:02.000 Hi"),
        ("WEBVTT\n\n100:00:01.000-->00:00:02.000 Hi", "100:00:01.000-->00:00:02.000 Hi"),
        ("WEBVTT 120:00:01.000-->0:00:02.000 Hi", "120:00:01.000-->0:00:02.000 Hi"),
        # the earliest cue wins, whatever the width of its hours
        (
            "WEBVTT 100:00:01.000-->00:00:02.000 A 20:00:03.000-->0:00:04.000 B",
            "100:00:01.000-->00:00:02.000 A 20:00:03.000-->0:00:04.000 B",
        ),
        (
            "WEBVTT 10:00:01.000-->0:00:02.000 A 200:00:03.000-->00:00:04.000 B",
            "10:00:01.000-->0:00:02.000 A 200:00:03.000-->00:00:04.000 B",
        ),
        ("WEBVTT 1\u200b0:00:01.000-->0:00:02.000 A", "10:00:01.000-->0:00:02.000 A"),
        ("WEBVTT\n\n1\n0:00:01.000 --> 0:00:02.000\nA\n", "WEBVTT\n\n1\n0:00:01.000 --> 0:00:02.000\nA\n"),
    ],
)
def test_webvtt_remover_nr(text, expected):
    assert o.webvtt_remover_NR(text) == expected
    assert o.webvtt_remover_NR(sentence=text) == expected


def test_remove_special_characters():
    assert o.remove_special_characters("\ufeffa\u200bb\u200cc\u200dd\u2060e") == "abcd\u2060e"
    with pytest.raises(TypeError):
        o.remove_special_characters(12)
    with pytest.raises(TypeError):
        o.webvtt_remover_NR(None)


@pytest.mark.parametrize(
    "call",
    [
        lambda: o.parse_srt_c("1\n00:00:01,000 --> 00:00:02,000\na\ud800\n"),
        lambda: o.parse_vtt_c("\udc80"),
        lambda: o.webvtt_remover_NR("WEBVTT \ud83d"),
        lambda: o.remove_special_characters("a\udfffb"),
    ],
)
def test_lone_surrogates_raise_a_unicode_error(call):
    with pytest.raises(UnicodeEncodeError):
        call()
