"""Sentence-ended regrouping of SRT and WebVTT subtitles, and the regrouping tab's upload handler."""

import csv
import os
import random
import re
import subprocess
import sys
import tempfile
import textwrap

import openpyxl
import pytest
from hypothesis import given, settings, strategies as st

import tab7.regroup_ops as r
from conftest import ROOT, SAMPLES, each_sample, sample_names, without_markup

SRT_CLOCK = r"(\d{2,}):([0-5]\d):([0-5]\d),(\d{3})"
VTT_CLOCK = r"(\d+):([0-5]\d):([0-5]\d)\.(\d{3})"


def write_dict(name, rows):
    with open(name, "w", encoding="utf-8", newline="") as f:
        csv.writer(f).writerows([["find", "replace"], *rows])


@pytest.fixture
def work(tmp_path, monkeypatch):
    """A working directory with header-only dictionaries and a private temporary directory."""
    monkeypatch.chdir(tmp_path)
    write_dict("dot_manager.csv", [])
    write_dict("replacements.csv", [])
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(tmp))
    return tmp_path


def nl(*lines):
    return [line + "\n" for line in lines]


def cues_of(text, vtt):
    """(number, start, end, text) of every cue, checking the layout and the clock texts on the way."""
    clock = VTT_CLOCK if vtt else SRT_CLOCK
    if vtt:
        header, _, text = text.partition("\n\n")
        assert header.startswith("WEBVTT") and "\n" not in header
    if not text:
        return []
    assert text.endswith("\n") and not text.endswith("\n\n")
    cues = []
    for block in text[:-1].split("\n\n"):
        number, timing, body = block.split("\n", 2)
        m = re.fullmatch(f"{clock} --> {clock}", timing)
        assert m, timing
        g = [int(x) for x in m.groups()]
        start = g[0] * 3600 + g[1] * 60 + g[2] + g[3] / 1000
        end = g[4] * 3600 + g[5] * 60 + g[6] + g[7] / 1000
        cues.append((int(number), start, end, body))
    return cues


def check_regrouped(text, vtt):
    cues = cues_of(text, vtt)
    assert [c[0] for c in cues] == list(range(1, len(cues) + 1))
    last_start = 0.0
    for _, start, end, _ in cues:
        assert start < end and (last_start <= start or not vtt)  # WebVTT wants the cues in the order of their starts
        last_start = start
    for _, _, _, body in cues[:-1]:
        assert without_markup(body).endswith((".", "?"))
    return cues


# ---------------------------------------------------------------- SRT

SRT_EXAMPLE = nl(
    "1", "00:00:01,000 --> 00:00:05,000", "Hi there. How are", "", "2", "00:00:05,000 --> 00:00:06,500", "you?"
)
SRT_EXAMPLE_OUT = "1\n00:00:01,000 --> 00:00:03,250\nHi there.\n\n2\n00:00:03,250 --> 00:00:06,500\nHow are you?\n"


def test_srt_worked_example(work):
    assert r.process_srt(SRT_EXAMPLE) == (SRT_EXAMPLE_OUT, "Hi there. How are you?")


@pytest.mark.parametrize(
    "variant",
    [
        [line.replace("\n", "\r\n") for line in SRT_EXAMPLE],
        [line.rstrip("\n") for line in SRT_EXAMPLE],
        [line.replace("\n", "\r") for line in SRT_EXAMPLE],
        [line.rstrip("\n") if k % 2 else line for k, line in enumerate(SRT_EXAMPLE)],
        SRT_EXAMPLE + ["\n", "\n"],
        ["\ufeff" + SRT_EXAMPLE[0]] + SRT_EXAMPLE[1:],
        nl("7") + SRT_EXAMPLE[1:4] + nl("", "", "12") + SRT_EXAMPLE[5:],
        tuple(SRT_EXAMPLE),
    ],
)
def test_srt_line_ends_blank_lines_bom_and_input_numbers_do_not_matter(work, variant):
    assert r.process_srt(variant) == (SRT_EXAMPLE_OUT, "Hi there. How are you?")


def test_srt_digits_only_text_line_is_text(work):
    lines = nl(
        "1",
        "00:00:01,000 --> 00:00:03,000",
        "In",
        "1984",
        "it rained.",
        "",
        "2",
        "00:00:03,000 --> 00:00:04,000",
        "2",
        "Yes.",
    )
    assert r.process_srt(lines) == (
        "1\n00:00:01,000 --> 00:00:03,000\nIn 1984 it rained.\n\n2\n00:00:03,000 --> 00:00:04,000\n2 Yes.\n",
        "In 1984 it rained. 2 Yes.",
    )


def test_a_line_of_zero_width_characters_is_a_blank_line(work):
    lines = nl("1", "00:00:01,000 --> 00:00:02,000", "One", "\ufeff\u200b", "two.")
    assert r.process_srt(lines) == ("1\n00:00:01,000 --> 00:00:02,000\nOne two.\n", "One two.")


def test_srt_cue_without_number_or_with_settings_keeps_its_own_times(work):
    lines = nl("00:00:01,000 --> 00:00:02,000", "One.", "", "00:00:03,000-->00:00:04,000 X1:40 X2:600", "Two.")
    out, _ = r.process_srt(lines)
    assert cues_of(out, False) == [(1, 1.0, 2.0, "One."), (2, 3.0, 4.0, "Two.")]


def test_srt_text_before_the_first_timing_line_joins_the_first_cue(work):
    lines = nl("Intro", "1", "00:00:01,000 --> 00:00:02,000", "words.")
    assert r.process_srt(lines)[1] == "Intro words."


def test_vtt_lines_before_the_first_cue_are_left_out_and_the_page_is_told(work, page_warnings):
    lines = nl(
        "WEBVTT", "", "STYLE", "::cue {", "", "  color: red; }", "", "1", "00:00:01.000 --> 00:00:02.000", "words."
    )
    assert r.process_vtt(lines) == ("WEBVTT\n\n1\n0:00:01.000 --> 0:00:02.000\nwords.\n", "words.")
    assert page_warnings == [
        "最初の字幕の前の、どの字幕にも属さない行は読み飛ばしました（6行目）。"
        "(Lines before the first cue that belong to no cue were left out: line 6.)"
    ]


def test_srt_without_any_timing_line_is_refused(work):
    with pytest.raises(ValueError, match="No timing line"):
        r.process_srt(nl("HTTP/1.1 403 Forbidden", "", "<html>"))
    assert r.process_srt([]) == ("", "")
    assert r.process_srt(nl("", "")) == ("", "")


@pytest.mark.parametrize(
    "timing",
    [
        "00:00:01,000 --> nonsense",
        "00:00:01,000 -->",
        "--> 00:00:02,000",
        "nan:00:00,000 --> 00:00:02,000",
        "00:00:01,000 -> 00:00:02,000",
        "00:00:01,0000 --> 00:00:02,000",
    ],
)
def test_srt_unreadable_timing_line_is_refused(work, timing):
    with pytest.raises(ValueError, match="^Error converting time: " + re.escape(timing) + ", 2行目: "):
        r.process_srt(nl("1", timing, "Text."))


def test_a_sentence_that_would_read_as_a_timing_line_is_kept_apart_and_named(work, page_warnings):
    # Regrouping can start a cue with a sentence that looks like a timing
    # line; the writer keeps it text (a word joiner before it) and says so.
    srt, nr = r.process_srt(
        nl("1", "00:00:01,000 --> 00:00:05,000", "It ends. 00:00:02.000 -> 00:00:03.000 is a range.")
    )
    assert srt.split("\n")[6] == "\u206000:00:02.000 -> 00:00:03.000 is a range."
    assert nr == "It ends. 00:00:02.000 -> 00:00:03.000 is a range."
    assert len(page_warnings) == 1 and "タイムスタンプの行と読まれ" in page_warnings[0]


def test_a_large_file_is_regrouped_as_a_whole_and_named_by_its_own_line_numbers(work):
    # Large files are read a part at a time: the parts must not show, in the
    # cues nor in the line an error names.
    blocks = [
        f"{k}\n{k // 3600:02d}:{k // 60 % 60:02d}:{k % 60:02d},000 --> "
        f"{k // 3600:02d}:{k // 60 % 60:02d}:{k % 60:02d},800\nWord {k} and" + ("." if k % 3 == 0 else "")
        for k in range(1, 60001)
    ]
    text = "\n\n".join(blocks) + "\n"
    lines = text.splitlines(keepends=True)
    out, nr = r.process_srt(lines, False)
    assert out.count(" --> ") == 20000
    assert nr.split(" ")[:6] == ["Word", "1", "and", "Word", "2", "and"]
    assert nr.endswith("Word 60000 and.")
    bad = lines.index("50000\n") + 1  # the timing line of cue 50,000
    lines[bad] = "-" + lines[bad]
    with pytest.raises(ValueError, match=f", {bad + 1}行目: "):
        r.process_srt(lines, False)


def large_file(vtt, cues=70000, seed=3):
    """A file of some 3 MB whose sentences run across cues, with words the dictionaries change, markup, and
    now and then a cue that starts before the one before it."""
    rng = random.Random(seed)
    words = "we they Mr. Smith said alot dont e.g. <i>quite</i> {\\an8}so time place".split()
    sep = "." if vtt else ","
    blocks = []
    for k in range(1, cues + 1):
        body = " ".join(rng.choice(words) for _ in range(rng.randint(2, 9)))
        body += rng.choice(["", "", ".", "?", "!"])
        t = k * 2 - (5 if k % 997 == 0 else 0)
        timing = f"{t // 3600:02d}:{t // 60 % 60:02d}:{t % 60:02d}{sep}000 --> {t // 3600:02d}:{t // 60 % 60:02d}:{t % 60:02d}{sep}900"
        blocks.append(f"{k}\n{timing}\n{body}")
    return ("WEBVTT\n\n" if vtt else "") + "\n\n".join(blocks) + "\n"


@pytest.mark.parametrize("vtt", [False, True])
def test_a_large_file_regroups_the_same_with_the_modules_steps_as_with_a_callers(work, monkeypatch, vtt):
    # A large file is read a part at a time; a step put in its place by a
    # caller is called for every cue, in order, as the module's own is.
    write_dict("dot_manager.csv", [["Mr.", "Mr[dot]"], ["e.g.", "e[dot]g[dot]"]])
    write_dict("replacements.csv", [["alot", "a lot"], ["dont", "don't"], ["Smith", "Smyth"]])
    lines = large_file(vtt).splitlines(keepends=True)
    assert sum(map(len, lines)) > 3 << 20
    process = r.process_vtt if vtt else r.process_srt
    native = process(lines, True)
    with monkeypatch.context() as m:
        m.setattr(r, "restore_special_periods", lambda t, own=r.restore_special_periods: own(t))
        called = process(lines, True)
    assert native == called
    cues = check_regrouped(native[0], vtt)
    assert len(cues) > 10000 and "Mr. Smyth" in native[1] and "alot" not in native[1]


# A timing line of the third cue as a word processor or an editor leaves it, and the cue it holds.
@pytest.mark.parametrize(
    "timing, cue",
    [
        ("00:00:05,600 \u2013> 00:00:07,250", (3, 5.6, 7.25, "It started to rain.")),  # "-->" with smart dashes
        ("00:00:05,600 \u2014> 00:00:07,250", (3, 5.6, 7.25, "It started to rain.")),
        ("00:00:05,600 \u2014 00:00:07,250", (3, 5.6, 7.25, "It started to rain.")),
        ("00:00:05,600 --> 00:00:07,250 Well,", (3, 5.6, 7.25, "Well, It started to rain.")),  # text on the line
    ],
)
@pytest.mark.parametrize("vtt", [False, True])
def test_timing_lines_are_read_as_every_road_reads_them(work, timing, cue, vtt):
    blocks = [
        "1\n00:00:01,000 --> 00:00:02,500\nHello world.",
        "2\n00:00:03,000 --> 00:00:04,500\nYes.",
        f"3\n{timing}\n{cue[3].split(', ')[-1]}",
    ]
    text = "\n\n".join(blocks) + "\n"
    if vtt:
        text = "WEBVTT\n\n" + text.replace(",000", ".000").replace(",500", ".500").replace(",600", ".600").replace(
            ",250", ".250"
        )
    out, _ = (r.process_vtt if vtt else r.process_srt)(text.splitlines(keepends=True))
    assert cues_of(out, vtt) == [(1, 1.0, 2.5, "Hello world."), (2, 3.0, 4.5, "Yes."), cue]


def test_times_are_rounded_to_milliseconds_and_each_cue_keeps_its_own(work):
    lines = nl(
        "1",
        "00:00:59,999 --> 00:01:00,000",
        "Hello. One.",  # cut at 59.9996 s
        "",
        "2",
        "00:01:01,000 --> 00:01:01,500",
        "Two.",
        "",
        "3",
        "00:01:00,500 --> 00:01:00,700",
        "Three.",
    )
    out, _ = r.process_srt(lines)
    assert out.startswith("1\n00:00:59,999 --> 00:01:00,000\nHello.\n\n2\n00:01:00,000 --> 00:01:01,000\nOne.\n")
    assert [c[1:3] for c in check_regrouped(out, False)] == [(59.999, 60.0), (60.0, 61.0), (61.0, 61.5), (60.5, 60.7)]


# Cues of two speakers: (start, end) of each input cue, and of each written one, in the order read.
@pytest.mark.parametrize(
    "times, written",
    [
        ([(1, 4), (3, 6)], [(1, 4), (3, 6)]),  # overlapping: both keep their times
        ([(1, 6), (2, 3)], [(1, 6), (2, 3)]),  # one inside the other
        ([(1, 6), (2, 3), (4, 5)], [(1, 6), (2, 3), (4, 5)]),
        ([(5, 9), (1, 2)], [(5, 9), (1, 2)]),  # a start before the previous start keeps its time
        ([(2, 4), (0.5, 1.5), (3, 5)], [(2, 4), (0.5, 1.5), (3, 5)]),
        ([(2, 4), (1.5, 1.5)], [(2, 4), (1.5, 2.5)]),  # no length: a second
        ([(2, 4), (5, 3)], [(2, 4), (5, 6)]),  # an end before the start
        ([(2, 4), (3, 3)], [(2, 4), (3, 4)]),  # no length at all
    ],
)
@pytest.mark.parametrize("vtt", [False, True])
def test_each_cue_keeps_its_own_times(work, times, written, vtt, page_warnings):
    clock = (lambda t: f"00:00:{t:06.3f}") if vtt else (lambda t: f"00:00:{t:06.3f}".replace(".", ","))
    cues = [f"{n}\n{clock(a)} --> {clock(b)}\nSpeaker {n} says this." for n, (a, b) in enumerate(times, 1)]
    src = work / ("talk.vtt" if vtt else "talk.srt")
    src.write_text(("WEBVTT\n\n" if vtt else "") + "\n\n".join(cues) + "\n", encoding="utf-8")
    path = r.process_file(str(src))[2]
    out = check_regrouped(open(path, encoding="utf-8").read(), vtt)
    expected = [(f"Speaker {n} says this.", t) for n, t in enumerate(written, 1)]
    if vtt:  # WebVTT wants the cues in the order of their starts, and the page says they were moved
        moved = expected != sorted(expected, key=lambda c: c[1][0])
        expected.sort(key=lambda c: c[1][0])
        assert any("開始時刻の順に並べ替えました" in w and "order of their starts" in w for w in page_warnings) == moved
    assert [(c[3], c[1:3]) for c in out] == expected


def meeting_vtt(count):
    """A meeting transcript as meeting tools write it, a voice tag on every cue of 1 to 4 s,
    and its cues as (start, end, text)."""
    cues, t = [], 0.0
    for n in range(1, count + 1):
        length = 1 + n % 4
        cues.append((t, t + length, f"<v Speaker {n % 3 + 1}>Yes, we can hear you {n}.</v>"))
        t += length
    clock = lambda s: f"00:{int(s) // 60:02d}:{s % 60:06.3f}"  # noqa: E731
    blocks = [f"{n}\n{clock(a)} --> {clock(b)}\n{text}" for n, (a, b, text) in enumerate(cues, 1)]
    return "WEBVTT\n\n" + "\n\n".join(blocks) + "\n", cues


def italic_srt(open_="<i>", close="</i>"):
    texts = ["Hello there.", "How are you?", "Fine, thanks.", "Good to hear."]
    cues = [(n, n + 1.0, open_ + text + close) for n, text in enumerate(texts, 1)]
    return "".join(f"{n}\n00:00:0{a},000 --> 00:00:0{a + 1},000\n{t}\n\n" for n, (a, _, t) in enumerate(cues, 1)), cues


@pytest.mark.parametrize(
    "name, file",
    [
        ("meeting.vtt", meeting_vtt(30)),
        ("italics.srt", italic_srt()),
        ("wrapped.srt", italic_srt('{\\an8}<font color="#ffff00">', "</font>")),
    ],
)
def test_a_sentence_ends_where_its_words_end_before_any_markup(work, name, file):
    content, cues = file
    (work / name).write_text(content, encoding="utf-8")
    files = r.process_file(str(work / name))[1]
    out = check_regrouped(open(files[0], encoding="utf-8").read(), name.endswith(".vtt"))
    assert [c[1:] for c in out] == cues  # every cue is a sentence: each is written back as it was
    # the R text: a sentence a line, as text
    assert open(files[3], encoding="utf-8").read() == "\n".join(without_markup(c[2]) for c in cues)


def test_dictionaries_leave_markup_as_written(work):
    write_dict("replacements.csv", [["i", "I"], ["v", "V"], ["Speaker", "Person"], ["font", "typeface"]])
    write_dict("dot_manager.csv", [["Dr.", "Dr[dot]"]])
    lines = nl(
        "1", "00:00:01,000 --> 00:00:03,000", '<v Speaker 2>so i met Dr. Who.</v> <font color="red">i</font> did.'
    )
    out, _ = r.process_srt(lines)
    assert [c[3] for c in cues_of(out, False)] == [
        "<v Speaker 2>so I met Dr. Who.</v>",
        '<font color="red">I</font> did.',
    ]


# Cues of sentences; the same cues with markup around whole texts, sentences
# or single words, as subtitle files carry it.
WORDS = ["so", "we", "can", "hear", "you", "Dr.", "well", "right"]
word_st = st.sampled_from(WORDS)
sentence_st = st.tuples(st.lists(word_st, min_size=1, max_size=4), st.sampled_from([".", "?", "!", ","]))
cue_st = st.lists(sentence_st, min_size=1, max_size=3)
SRT_TAGS = [("<i>", "</i>"), ("<b>", "</b>"), ('<font color="#ffff00">', "</font>"), ("{\\an8}", "")]
VTT_TAGS = [("<v Speaker 2>", "</v>"), ("<c.yellow>", "</c>"), ("<lang en-GB>", "</lang>"), ("<00:00:01.500>", "")]


@st.composite
def marked_files(draw, vtt):
    tags = VTT_TAGS if vtt else SRT_TAGS
    plain, marked = [], []
    for sentences in draw(st.lists(cue_st, min_size=1, max_size=6)):

        def wrap(text):
            if draw(st.booleans()):
                return text
            open_, close = draw(st.sampled_from(tags))
            return open_ + text + close

        words_marked = []
        for words, end in sentences:
            ws = [wrap(w) for w in words]
            ws[-1] = wrap(ws[-1] + end) if draw(st.booleans()) else ws[-1] + end
            words_marked.append(wrap(" ".join(ws)))
        plain.append(" ".join(" ".join(w) + end for w, end in sentences))
        marked.append(wrap(" ".join(words_marked)))

    def file(texts):
        sep = "." if vtt else ","
        blocks = [
            f"{n}\n00:00:{2 * n:02d}{sep}000 --> 00:00:{2 * n + 1:02d}{sep}500\n{t}" for n, t in enumerate(texts, 1)
        ]
        return ("WEBVTT\n\n" if vtt else "") + "\n\n".join(blocks) + "\n"

    return file(plain), file(marked)


@settings(max_examples=150, deadline=None)
@given(st.booleans().flatmap(lambda vtt: st.tuples(st.just(vtt), marked_files(vtt))))
def test_markup_changes_no_cue_boundary_and_no_time(case):
    vtt, (plain, marked) = case
    old = os.getcwd()
    with tempfile.TemporaryDirectory() as folder:
        os.chdir(folder)
        try:
            write_dict("dot_manager.csv", [["Dr.", "Dr[dot]"]])
            write_dict("replacements.csv", [])
            walk = r.process_vtt if vtt else r.process_srt
            expected = cues_of(walk(plain.splitlines(True))[0], vtt)
            got = cues_of(walk(marked.splitlines(True))[0], vtt)
        finally:
            os.chdir(old)
    assert [(n, a, b, without_markup(t)) for n, a, b, t in got] == expected


def test_dot_dictionary_protects_periods_until_after_merging(work):
    write_dict("dot_manager.csv", [["Mr.", "Mr[dot]"], [], ["Wait.", "Wait\\n"]])
    lines = nl(
        "1",
        "00:00:00,000 --> 00:00:02,000",
        "Dear Mr. Smith said",
        "",
        "2",
        "00:00:02,000 --> 00:00:04,000",
        "hello. AMr. Jones left.",
        "",
        "3",
        "00:00:04,000 --> 00:00:05,000",
        "Wait. Mr.Smith? ok",
    )
    _, nr = r.process_srt(lines)
    assert nr == "Dear Mr. Smith said hello. AMr. Jones left. Wait Mr.Smith? ok"
    out, _ = r.process_srt(lines)
    assert [c[3] for c in cues_of(out, False)] == [
        "Dear Mr. Smith said hello.",
        "AMr.",
        "Jones left.",
        "Wait Mr.Smith?",
        "ok",
    ]


def test_replacement_dictionary_works_on_whole_regrouped_cues(work):
    write_dict(
        "replacements.csv",
        [["gonna", "going to"], ["colour", "color"], ["color", "hue"], ["etc.", "and so on"], ["br", "x\\ny"]],
    )
    lines = nl(
        "1",
        "00:00:00,000 --> 00:00:02,000",
        "I'm gonna paint",
        "",
        "2",
        "00:00:02,000 --> 00:00:04,000",
        "it colour, gonnabe Gonna etc. etc.x br.",
    )
    out, nr = r.process_srt(lines)
    assert nr == "I'm going to paint it hue, gonnabe Gonna etc. and so onx x\ny."
    assert out.endswith(
        "\nI'm going to paint it hue, gonnabe Gonna etc.\n\n2\n00:00:03,526 --> 00:00:04,000\nand so onx x\ny.\n"
    )


@pytest.mark.parametrize(
    "flag, reads", [(True, True), (1, True), (1.0, True), (False, False), (None, False), (0, False), ("yes", False)]
)
def test_replacement_flag(work, flag, reads):
    os.remove("replacements.csv")
    for fn in (r.process_srt, r.process_vtt):
        args = (
            nl("WEBVTT", "", "00:00:00.000 --> 00:00:01.000", "Hi.")
            if fn is r.process_vtt
            else nl("00:00:00,000 --> 00:00:01,000", "Hi."),
            flag,
        )
        if reads:
            with pytest.raises(FileNotFoundError):
                fn(*args)
        else:
            assert fn(*args)[1] == "Hi."


def test_missing_dot_dictionary_is_an_error_once_a_cue_closes(work):
    os.remove("dot_manager.csv")
    assert r.process_srt(nl("", "")) == ("", "")
    with pytest.raises(FileNotFoundError):
        r.process_srt(SRT_EXAMPLE)


# ---------------------------------------------------------------- WebVTT


def test_vtt_worked_example(work):
    lines = nl(
        "WEBVTT",
        "",
        "1",
        "00:00:01.000 --> 00:00:03.000",
        "Hello there,",
        "",
        "2",
        "00:00:03.000 --> 00:00:05.500",
        "how are you?",
    )
    assert r.process_vtt(lines) == (
        "WEBVTT\n\n1\n0:00:01.000 --> 0:00:05.500\nHello there, how are you?\n",
        "Hello there, how are you?",
    )


WILD_VTT = nl(
    "\ufeffWEBVTT - a talk",
    "Kind: captions",
    "Language: en",
    "",
    "STYLE",
    "::cue { color: white }",
    "",
    "REGION",
    "id:left width:40%",
    "",
    "NOTE written by hand",
    "and checked twice",
    "",
    "00:01.000 --> 00:04.000 align:start position:10%",
    "Never drink liquid",
    "",
    "intro",
    "00:04.000 --> 00:06.000",
    "nitrogen. It will",
    "",
    "NOTE check next cue",
    "",
    "7",
    "00:06.500 --> 00:08.000 line:0",
    "perforate your stomach.",
    "1984",
    "was a year.",
    "",
    "1:00:00.000\t-->\t1:00:02.000",
    "Are you sure?",
    "",
    "",
    "Yes",
)


def test_vtt_in_the_wild_keeps_every_cue_text_with_its_own_times(work):
    out, nr = r.process_vtt(WILD_VTT)
    assert out == (
        "WEBVTT - a talk\n\n"
        "1\n0:00:01.000 --> 0:00:05.125\nNever drink liquid nitrogen.\n\n"
        "2\n0:00:05.125 --> 0:00:07.385\nIt will perforate your stomach.\n\n"
        "3\n0:00:07.385 --> 0:00:08.000\n1984 was a year.\n\n"
        "4\n1:00:00.000 --> 1:00:01.625\nAre you sure?\n\n"
        "5\n1:00:01.625 --> 1:00:02.000\nYes\n"
    )
    assert nr == "Never drink liquid nitrogen. It will perforate your stomach. 1984 was a year. Are you sure? Yes"
    check_regrouped(out, True)


def test_vtt_header_forms(work):
    assert r.process_vtt(["WEBVTT\n"]) == ("WEBVTT\n", "")
    assert r.process_vtt(["WEBVTT"]) == ("WEBVTT\n", "")
    # a file without its header line still regroups, and gets one
    assert r.process_vtt(nl("1", "00:00:01.000 --> 00:00:02.000", "Hi.")) == (
        "WEBVTT\n\n1\n0:00:01.000 --> 0:00:02.000\nHi.\n",
        "Hi.",
    )
    with pytest.raises(IndexError):
        r.process_vtt([])


def test_vtt_without_header_blank_line_or_identifiers(work):
    lines = ["WEBVTT", "00:00:01,000 --> 00:00:02,000", "One", "00:00:02.000 --> 00:00:04.000", "two. Three."]
    out, _ = r.process_vtt(lines, False)
    assert cues_of(out, True) == [(1, 1.0, 2.8, "One two."), (2, 2.8, 4.0, "Three.")]


# ---------------------------------------------------------------- arguments, dictionaries and other threads


class EmptiesTheLines:
    """A flag whose comparison empties the caller's list of lines and fills the freed memory anew."""

    def __init__(self, lines):
        self.lines, self.litter = lines, []

    def __eq__(self, other):
        sizes = [len(line) for line in self.lines]
        self.lines.clear()
        self.litter = ["#" * n for n in sizes]
        return True


@pytest.mark.parametrize("fn, lines", [(r.process_srt, SRT_EXAMPLE), (r.process_vtt, WILD_VTT)])
def test_a_flag_that_changes_the_lines_leaves_the_regrouping_as_passed(work, fn, lines):
    expected = fn(list(lines))
    own = [(" " + line)[1:] for line in lines]  # strings that only this list holds
    assert fn(own, EmptiesTheLines(own)) == expected


def test_a_dictionary_edited_during_a_call_keeps_its_contents_for_that_call(work, monkeypatch):
    write_dict("dot_manager.csv", [["Mr.", "Mr[dot]"]])
    lines = nl(
        "1", "00:00:00,000 --> 00:00:01,000", "Mr. A said.", "", "2", "00:00:01,000 --> 00:00:02,000", "Mr. B said."
    )
    original = r.split_segment

    def split_and_edit(*a):
        write_dict("dot_manager.csv", [["Mr.", "Mister"]])
        return original(*a)

    monkeypatch.setattr(r, "split_segment", split_and_edit)
    assert r.process_srt(lines, False)[1] == "Mr. A said. Mr. B said."
    assert r.process_srt(lines, False)[1] == "Mister A said. Mister B said."  # the next call reads the edit


@pytest.mark.parametrize(
    "name, replace",
    [("dot_manager.csv", False), ("replacements.csv", True)],
)
def test_a_dictionary_rewritten_in_place_with_its_old_size_and_time_is_read_again(work, name, replace):
    lines = nl("1", "00:00:00,000 --> 00:00:01,000", "cat said.")
    write_dict(name, [["cat", "dog"]])
    assert r.process_srt(lines, replace)[1] == "dog said."
    before = os.stat(name)
    with open(name, "r+", encoding="utf-8", newline="") as f:  # the same file, the same size
        f.write(open(name, encoding="utf-8", newline="").read().replace("dog", "cow"))
    os.utime(name, ns=(before.st_atime_ns, before.st_mtime_ns))
    after = os.stat(name)
    assert (after.st_ino, after.st_size, after.st_mtime_ns) == (before.st_ino, before.st_size, before.st_mtime_ns)
    assert r.process_srt(lines, replace)[1] == "cow said."


def test_other_threads_run_while_a_regrouping_works(tmp_path):
    """The regrouping waits for its dot dictionary from a pipe that only another Python thread writes."""
    script = textwrap.dedent(f"""
        import os, sys, threading
        sys.path.insert(0, {ROOT!r})
        import tab7.regroup_ops as r
        os.mkfifo("dot_manager.csv")

        def write_dictionary():
            with open("dot_manager.csv", "w") as f:  # opens once the regrouping opens the pipe
                f.write("find,replace\\nMr.,Mister\\n")

        writer = threading.Thread(target=write_dictionary)
        writer.start()
        print(r.process_srt(["1\\n", "00:00:01,000 --> 00:00:02,000\\n", "Mr. Smith left.\\n"], False)[1])
        writer.join()
    """)
    done = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[-1] == "Mister Smith left."


# ---------------------------------------------------------------- replaced functions are honoured


def test_replaced_module_functions_are_called(work, monkeypatch):
    calls = []
    original = r.split_segment
    monkeypatch.setattr(r, "split_segment", lambda *a: calls.append(a) or original(*a))
    monkeypatch.setattr(r, "restore_special_periods", lambda text: text.upper())
    monkeypatch.setattr(r, "convert_seconds_to_time", lambda s, f="vtt": f"<{f}:{s}>")
    out, nr = r.process_srt(SRT_EXAMPLE)
    assert calls == [("Hi there. How are", 1.0, 5.0), ("you?", 5.0, 6.5)]
    assert nr == "HI THERE. HOW ARE YOU?"
    assert out.startswith("1\n<srt:1,0> --> <srt:3,25>\nHI THERE.\n")


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return f.readlines()


def test_python_level_steps_give_the_native_result(monkeypatch):
    """Wrapping every step in Python (so each goes through the module) changes nothing."""
    monkeypatch.chdir(ROOT)
    inputs = []
    for name in sample_names():
        try:
            inputs.append((name, read_lines(os.path.join(SAMPLES, name))))
        except UnicodeDecodeError:
            pass
    inputs.append(("wild.vtt", WILD_VTT))

    def run():
        results = []
        for name, lines in inputs:
            fn = r.process_vtt if name.endswith(".vtt") else r.process_srt
            try:
                results.append(fn(lines))
            except ValueError as e:
                results.append(str(e))
        return results

    native = run()
    for name in (
        "convert_time_to_seconds",
        "split_segment",
        "merge_segments",
        "restore_special_periods",
        "convert_seconds_to_time",
    ):
        f = getattr(r, name)
        monkeypatch.setattr(r, name, lambda *a, _f=f: _f(*a))
    assert run() == native


# ---------------------------------------------------------------- the upload handler


def words(text):
    return text.split()


def test_process_file_on_srt(work):
    src = work / "Talk.SRT"
    src.write_bytes("".join(SRT_EXAMPLE).replace("\n", "\r\n").encode())
    preview, files, path, table = r.process_file(str(src))
    sub, book, nr_path, r_path = files
    assert path == sub and os.path.basename(sub) == "Talk_ed.srt"
    assert os.path.basename(book) == "Talk_ed_srt.xlsx"
    assert [os.path.basename(p) for p in (nr_path, r_path)] == ["Talk_ed_NR.txt", "Talk_ed_R.txt"]
    run_folder = os.path.dirname(sub)
    assert os.path.basename(run_folder).startswith("tempdir_") and os.path.dirname(run_folder) == tempfile.tempdir
    assert os.path.dirname(nr_path) == os.path.dirname(r_path) == run_folder
    with open(sub, encoding="utf-8", newline="") as f:
        assert f.read() == SRT_EXAMPLE_OUT
    assert open(nr_path, encoding="utf-8").read() == "Hi there. How are you?"
    assert open(r_path, encoding="utf-8").read() == "Hi there.\nHow are you?"
    sheet = openpyxl.load_workbook(book)["Subtitles"]
    assert [c.value for c in sheet[3]][:3] == [2, "00:00:03,250", "00:00:06,500"]
    assert sheet["D3"].value.strip() == "How are you?"
    assert preview == (
        '<head><meta charset="UTF-8"></head><body><pre style="white-space: pre-wrap; overflow-y: '
        "auto; height: 500px; word-wrap: break-word; padding: 10px; font-family: inherit; "
        'font-size: inherit;">' + SRT_EXAMPLE_OUT.replace(">", "&gt;") + "</pre></body>"
    )
    assert table.startswith('\n        <div class="my-table-container">\n            <table')
    assert table.endswith("</table>\n        </div>\n    ") and "How are you?" in table


def test_process_file_gives_a_replaced_regrouping_the_lines_read(work, monkeypatch):
    src = work / "Talk.srt"
    src.write_bytes("".join(SRT_EXAMPLE).replace("\n", "\r\n").encode())
    calls = []
    original = r.process_srt
    monkeypatch.setattr(r, "process_srt", lambda lines: calls.append(lines) or ("1\n" + original(lines)[0], "NR."))
    _, files, path, _ = r.process_file(str(src))
    assert calls == [SRT_EXAMPLE]
    with open(path, encoding="utf-8", newline="") as f:
        assert f.read() == "1\n" + SRT_EXAMPLE_OUT
    assert open(files[2], encoding="utf-8").read() == "NR."


def test_process_file_on_wild_vtt(work):
    src = work / "a.b.Vtt"
    src.write_text("".join(WILD_VTT), encoding="utf-8")
    preview, files, path, table = r.process_file(input_file=str(src))
    assert [os.path.basename(p) for p in files] == ["a.b_ed.vtt", "a.b_ed_vtt.xlsx", "a.b_ed_NR.txt", "a.b_ed_R.txt"]
    text = open(path, encoding="utf-8").read()
    cues = check_regrouped(text, True)
    assert len(cues) == 5
    nr = open(files[2], encoding="utf-8").read()
    source_words = words(
        "Never drink liquid nitrogen. It will perforate your stomach. 1984 was a year. Are you sure? Yes"
    )
    assert words(nr) == source_words == words(" ".join(c[3] for c in cues))
    assert open(files[3], encoding="utf-8").read().split("\n") == [
        "Never drink liquid nitrogen.",
        "It will perforate your stomach.",
        "1984 was a year.",
        "Are you sure?",
        "Yes",
    ]
    sheet = openpyxl.load_workbook(files[1])["Subtitles"]
    assert sheet.max_row == 6 and sheet["D2"].value.strip() == "Never drink liquid nitrogen."


def test_process_file_escapes_markup_in_the_preview(work):
    src = work / "tags.srt"
    src.write_text("1\n00:00:01,000 --> 00:00:02,000\n<i>Fish & chips</i> are > 2.\n", encoding="utf-8")
    preview = r.process_file(str(src))[0]
    assert "&lt;i&gt;Fish &amp; chips&lt;/i&gt; are &gt; 2." in preview and "<i>" not in preview


def test_vtt_text_is_written_escaped(work):
    lines = nl("WEBVTT", "", "00:00:01.000 --> 00:00:02.000", "Fish & chips < 3 &amp; <i>fine</i>.")
    out, nr = r.process_vtt(lines)
    assert out == "WEBVTT\n\n1\n0:00:01.000 --> 0:00:02.000\nFish &amp; chips &lt; 3 &amp; <i>fine</i>.\n"
    assert nr == "Fish & chips < 3 & fine."  # the NR text reads as the file shows


SRT_THREE = "1\n{}\nHello world.\n\n2\n00:00:03,000 --> 00:00:04,500\nYes.\n"


@pytest.mark.parametrize(
    "name, content, message",
    [
        (
            "minus.srt",
            SRT_THREE.format("-00:00:01,000 --> 00:00:02,500"),
            "「minus.srt」の2行目のタイムスタンプ「-00:00:01,000 --> 00:00:02,500」を読めません（負の時刻です）。",
        ),
        (
            "hours.srt",
            SRT_THREE.format("99999999999999999999:00:01,000 --> 00:00:02,500"),
            "「hours.srt」の2行目のタイムスタンプ「99999999999999999999:00:01,000 --> 00:00:02,500」を読めません"
            "（時間の桁が多すぎます",
        ),
        (
            "seconds.vtt",
            "WEBVTT\n\n00:00:01.000 --> 00:00:75.000\nHi.\n",
            "「seconds.vtt」の3行目のタイムスタンプ「00:00:01.000 --> 00:00:75.000」を読めません（分か秒が60以上です）。"
            "(seconds.vtt, line 3: ",
        ),
        (
            "arrow.srt",
            SRT_THREE.format("00:00:01,000 --> 00:00:02,500").replace("Hello world.", "From A --> B."),
            "「arrow.srt」の3行目は「-->」を含むテキストの行です",
        ),
        ("empty.vtt", "", "「empty.vtt」は空のファイルです。"),
        ("blank.srt", "\n\n", "「blank.srt」は空のファイルです。"),
        ("header.vtt", "WEBVTT\n\nNOTE nothing else\n", "「header.vtt」に字幕のキュー"),
        (
            "timings.srt",
            "1\n00:00:01,000 --> 00:00:02,000\n\n2\n00:00:03,000 --> 00:00:04,000\n",
            "「timings.srt」に字幕のキュー",
        ),
    ],
)
def test_process_file_refuses_what_it_cannot_regroup_before_writing(work, name, content, message):
    (work / name).write_text(content, encoding="utf-8")
    with pytest.raises(ValueError) as refused:
        r.process_file(str(work / name))
    assert str(refused.value).startswith(message)
    assert str(refused.value).endswith(")")  # the English after the Japanese
    assert os.listdir(tempfile.tempdir) == []


def test_process_file_without_a_file(work):
    out = r.process_file(None)
    assert out[:3] == (None, None, []) and "<th>1</th>" in out[3] and "<th>3</th>" in out[3]
    assert os.listdir(tempfile.tempdir) == []


@pytest.mark.parametrize("name", ["notes.txt", ".srt", "srt"])
def test_process_file_refuses_other_extensions_before_writing(work, name):
    (work / name).write_text(SRT_EXAMPLE_OUT, encoding="utf-8")
    with pytest.raises(ValueError, match="^Unsupported file format$"):
        r.process_file(str(work / name))
    assert os.listdir(tempfile.tempdir) == []


def test_process_file_reading_errors(work):
    with pytest.raises(FileNotFoundError):
        r.process_file(str(work / "missing.srt"))
    (work / "latin.srt").write_bytes(b"1\n00:00:01,000 --> 00:00:02,000\ncaf\xe9.\n")
    with pytest.raises(UnicodeDecodeError):
        r.process_file(str(work / "latin.srt"))
    (work / "notes.srt").write_text("Just some notes.\nNo subtitles here.\n", encoding="utf-8")
    with pytest.raises(ValueError) as no_cue:
        r.process_file(str(work / "notes.srt"))
    assert str(no_cue.value).startswith(
        "タイムスタンプの行（00:00:01,000 --> 00:00:02,000 のような行）が見つかりません。"
    )
    assert str(no_cue.value).endswith(
        "(No timing line found: the file holds no subtitle cue. Upload a subtitle .srt or .vtt file.)"
    )
    assert os.listdir(tempfile.tempdir) == []


@pytest.mark.parametrize("name", each_sample())
def test_every_sample_file_regroups_or_is_refused_clearly(name, tmp_path, monkeypatch):
    monkeypatch.chdir(ROOT)  # the shipped dictionaries
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path))
    try:
        _, files, path, _ = r.process_file(os.path.join(SAMPLES, name))
    except (ValueError, UnicodeDecodeError) as e:  # UnicodeDecodeError is a ValueError too
        assert str(e)
        return
    text = open(path, encoding="utf-8").read()
    check_regrouped(text, name.lower().endswith(".vtt"))
    assert all(os.path.exists(p) for p in files)


def reference_replacements(rows, text):
    for find, repl in rows:
        text = re.sub(r"\b" + re.escape(find) + r"\b", repl, text)
    return text


def test_replacement_dictionary_matches_python_re_sub(work):
    import random

    rng = random.Random(7)
    alphabet = ["a", "b", "ab", "ba", "Q", "cat", "é", "ü", "x.y", "1", " ", " ", " ", ",", "-"]
    fixed = [
        [("a", "Q"), ("Q", "W")],
        [("a", "\\121"), ("Q", "W")],
        [("ab", "\\g<0>\\g<0>"), ("abab", "z")],
        [("cat", "a b"), ("a", "c"), ("b", "d")],
        [("", "|")],
    ]
    for trial in range(300):
        if trial < len(fixed):
            rows = fixed[trial]
        else:
            rows = [
                (
                    "".join(rng.choice(alphabet[:10]) for _ in range(rng.randint(1, 3))),
                    "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 3))),
                )
                for _ in range(rng.randint(1, 6))
            ]
        text = "".join(rng.choice(alphabet) for _ in range(rng.randint(1, 30))).strip() or "a"
        write_dict("replacements.csv", rows)
        os.utime("replacements.csv", ns=(trial, trial))  # a new file each time, whatever the clock
        _, nr = r.process_srt(["00:00:00,000 --> 00:00:01,000\n", text + "\n"])
        assert nr == reference_replacements(rows, " ".join(text.split())).strip(), (rows, text)


def test_a_path_with_a_lone_surrogate_raises_a_unicode_error():
    # (a surrogate that escapes a byte, such as U+DC80, is a name open() takes)
    with pytest.raises(UnicodeEncodeError):
        r.process_file("a\ud800b.srt")
