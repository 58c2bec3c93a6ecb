"""The rules of the paste road: good input is untouched, every guess is named,
what is written can be played, and where the English cues are known they are
the account.

The repairs of well-formed pastes are checked against a plain reference of
the documented SRT and WebVTT repair (steps of the cue-text and table branches)
with the mends declared since: a cue number is the number line (or the word
right before a one-line paste's timing), kept whole; digits ending a text stay
the text's; a cue's text is as pasted but for the join of its lines (a blank
between two words of a script written with blanks, a line break kept before a
turn of dialogue) and no blanks at either end; the repairs of damaged times
(the ideographic comma, blanks inside numbers, a lost millisecond comma,
broken arrows) act on times only, never on a cue's text.
"""

import os
import re

import openpyxl
import pytest
from hypothesis import HealthCheck, given, settings, strategies as st
from paste_text_reference import part_text

from conftest import clock_note
from tab2 import transprep_ops as t2
from tab4 import transassist_ops as t4
from tab7 import regroup_ops as r

EXAMPLES = int(os.environ.get("PASTE_RULE_EXAMPLES", "500"))

# ------------------------------------------------------------------ the reference


def cleaned(text):
    """What every paste loses first: its zero-width characters. (A broken arrow is
    mended only between two times; a well-formed paste has none.)"""
    return re.sub("[\u200b-\u200d\ufeff]", "", text)


def joined(cues, vtt):
    return ("WEBVTT\n\n" if vtt else "") + "\n\n".join("\n".join(c) for c in cues)


def reference(paste, vtt, form):
    """The documented repair of a well-formed paste of the given form."""
    text = cleaned(paste).replace("\r\n", "\n")
    if form == "table":
        text = re.sub(r"\n\n+", "\n", text)
        text = re.sub(r"\t+", "\t", text)
        cues = []
        for line in text.strip().split("\n"):
            fields = line.split("\t")
            if len(fields) >= 4:
                cues.append((fields[0].strip(), f"{fields[1].strip()} --> {fields[2].strip()}", fields[3].strip()))
        while cues and cues[-1][2] == "":
            cues.pop()
        return joined(cues, vtt)
    if form == "one line":
        time = r"\d{1,2}:\d{2}:\d{2}[,.]\d{3}"
        timings = list(re.finditer(f"({time}) --> ({time})", text))
        cues = []
        for k, m in enumerate(timings):
            number = text[: m.start()].rstrip(" ").rsplit(" ", 1)[-1]
            end = timings[k + 1].start() if k + 1 < len(timings) else len(text)
            segment = text[m.end() : end]
            if k + 1 < len(timings):
                segment = segment.rstrip(" ").rsplit(" ", 1)[0]  # the next cue's number
            cues.append((str(int(number)), m.group(0), part_text([segment])))
        return joined(cues, vtt)
    blocks = [b for b in text.strip("\n").split("\n\n") if b and not b.startswith("WEBVTT")]
    cues = []
    for block in blocks:
        lines = block.split("\n")
        cues.append((str(int(lines[0])), lines[1], part_text(lines[2:])))
    return joined(cues, vtt)


# ------------------------------------------------------------------ well-formed pastes

WORD = st.text(alphabet="あいうかきカナ漢字ABCxyz。、？!.,:;0123456789()「」<&", min_size=1, max_size=8)
# A line of text: words with single or double blanks, an ideographic space or a zero-width character now and then.
LINE = st.builds(
    lambda words, gaps: "".join(w + g for w, g in zip(words, gaps + [""], strict=False)).strip(),
    st.lists(WORD, min_size=1, max_size=4),
    st.lists(st.sampled_from([" ", "  ", "   ", "\u3000", "\u200b", ""]), max_size=3),
).filter(lambda line: line.strip() and not line.isdigit() and not re.fullmatch(r"\(?\d+[.)]?", line))


def clock(ms, vtt, hours_width):
    h, m, s, f = ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000
    hours = str(h).zfill(hours_width)
    return f"{hours}:{m:02d}:{s:02d}{'.' if vtt else ','}{f:03d}"


@st.composite
def well_formed(draw):
    """A well-formed paste, its format and its form."""
    vtt = draw(st.booleans())
    form = draw(st.sampled_from(["lines", "one line", "table"]))
    width = draw(st.sampled_from([1, 2])) if vtt else 2
    n = draw(st.integers(1, 6))
    first = draw(st.sampled_from([1, 1, 37, 9998, 123456]))
    t = draw(st.integers(0, 3_000_000))
    cues = []
    for k in range(n):
        start, end = t, t + draw(st.integers(200, 9000))
        t = end + draw(st.sampled_from([0, 0, 150]))
        lines = draw(st.lists(LINE, min_size=1, max_size=1 if form != "lines" else 3))
        cues.append((str(first + k), f"{clock(start, vtt, width)} --> {clock(end, vtt, width)}", lines))
    if form == "lines":
        body = "\n\n".join(f"{n}\n{timing}\n" + "\n".join(lines) for n, timing, lines in cues) + "\n"
        paste = ("WEBVTT\n\n" if vtt else "") + body
    elif form == "one line":
        paste = " ".join(f"{n} {timing} {lines[0]}" for n, timing, lines in cues)
    else:
        rows = [f"{n}\t{timing.replace(' --> ', chr(9))}\t{lines[0]}" for n, timing, lines in cues]
        if draw(st.booleans()):
            rows.insert(0, "ID\tStart\tEnd\tJapanese")
        paste = "\n".join(rows) + draw(st.sampled_from(["", "\n", "\r\n"]))
    return paste, vtt, form


@settings(max_examples=EXAMPLES, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(case=well_formed())
def test_good_input_is_untouched(case):
    paste, vtt, form = case
    fix = r.correct_vtt_format_from_text if vtt else r.correct_srt_format_from_text
    assert fix(paste) == reference(paste, vtt, form)


def strict_cues(text, vtt):
    """The cues of a written file read strictly; every line a role the writers give."""
    reading = r._read_subtitles(text, "vtt" if vtt else "srt", "strict")
    assert not [role for role in reading["roles"] if role[0] in ("stray", "identifier", "block") or role[1]], text
    return [(c["start_ms"], c["end_ms"], c["text"]) for c in reading["cues"]]


def escaped(text):
    """WebVTT text as the writer escapes it."""
    return re.sub(r"<(?!/?(?:c|i|b|u|ruby|rt|v|lang)(?:[.\s][^<>]*)?>)", "&lt;", text.replace("&", "&amp;"))


@settings(max_examples=EXAMPLES, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(case=well_formed())
def test_what_is_written_can_be_played(case):
    paste, vtt, form = case
    written = r.pasted_translation(paste, vtt)
    expected = reference(paste, vtt, form).removeprefix("WEBVTT\n\n").split("\n\n")
    want = []
    for cue in expected:
        number, timing, text = cue.split("\n", 2)
        if "Start" in timing:
            continue  # a header row is no cue
        reading = r._read_timing(timing, "vtt" if vtt else "srt", "strict")
        start, end = reading["start_ms"], reading["end_ms"]
        end = end if end > start else start + 1000  # a cue without length is shown for a second
        want.append((start, end, escaped(text) if vtt else text))
    assert strict_cues(written, vtt) == want


# ------------------------------------------------------------------ the faults, through the public functions

EN_SRT = (
    "1\n00:00:01,000 --> 00:00:02,000\nHello.\n\n"
    "2\n00:00:02,000 --> 00:00:03,500\nHow are you?\n\n"
    "3\n00:00:03,500 --> 00:00:05,000\nBye.\n"
)
JA = ["こんにちは。", "お元気ですか？", "さようなら。"]
TIMINGS = ["00:00:01,000 --> 00:00:02,000", "00:00:02,000 --> 00:00:03,500", "00:00:03,500 --> 00:00:05,000"]
THREE = "".join(f"{k + 1}\n{t}\n{ja}\n\n" for k, (t, ja) in enumerate(zip(TIMINGS, JA, strict=True)))


@pytest.fixture
def english(tmp_path):
    path = tmp_path / "clip_ed.srt"
    path.write_text(EN_SRT, encoding="utf-8")
    return str(path)


def cues_of(text):
    return [tuple(b.split("\n")) for b in text.removeprefix("WEBVTT\n\n").strip("\n").split("\n\n")]


@pytest.mark.parametrize(
    "fix, paste, texts",
    [
        # SRT has no cue settings; WebVTT's are the settings the format defines.
        (
            r.correct_srt_format_from_text,
            "1 00:00:01,000 --> 00:00:02,000 Q:はい 2 00:00:02,000 --> 00:00:03,000 Tom:そうだね。",
            ["Q:はい", "Tom:そうだね。"],
        ),
        (
            r.correct_srt_format_from_text,
            "1\n00:00:01,000 --> 00:00:02,000 Re:ゼロ\n\n2\n00:00:02,000 --> 00:00:03,000 Note:this\n",
            ["Re:ゼロ", "Note:this"],
        ),
        (
            r.correct_vtt_format_from_text,
            "1 0:00:01.000 --> 0:00:02.000 Note:this 2 0:00:02.000 --> 0:00:03.000 align:start position:10% Re:ゼロ",
            ["Note:this", "Re:ゼロ"],
        ),
    ],
    ids=["srt-one-line", "srt-timing-lines", "vtt-one-line"],
)
def test_a_word_and_a_colon_after_the_timing_is_text(fix, paste, texts):
    assert [c[2] for c in cues_of(fix(paste))] == texts


def test_cue_numbers_of_five_digits_and_more_are_kept_whole():
    paste = "".join(f"{n}\n{t}\n{ja}\n\n" for n, t, ja in zip(["9999", "10000", "123456"], TIMINGS, JA, strict=True))
    assert [c[0] for c in cues_of(r.pasted_translation(paste))] == ["9999", "10000", "123456"]
    assert [c[0] for c in cues_of(r.correct_srt_format_from_text(paste))] == ["9999", "10000", "123456"]


@pytest.mark.parametrize(
    "glued, number, timing, told",
    [
        # the leading digits continue the numbering and the rest is a time: split off, and told
        (
            "200:00:02,000 --> 00:00:03,500",
            "2",
            TIMINGS[1],
            "Digits glued to a start time were taken as the cue number",
        ),
        # they do not: the cue is named, its times taken from its neighbours
        ("700:00:02,000 --> 00:00:03,500", "2", TIMINGS[1], "could not be read and were taken from the cues around"),
    ],
)
def test_a_number_glued_to_its_timing_line(page_warnings, glued, number, timing, told):
    paste = f"1\n{TIMINGS[0]}\n{JA[0]}\n{glued}\n{JA[1]}\n"
    got = cues_of(r.pasted_translation(paste))
    assert got[1] == (number, timing, JA[1])
    assert any(told in w for w in page_warnings), page_warnings


def test_table_times_as_a_spreadsheet_shows_them_are_read_to_the_millisecond(tmp_path, tmp_root, english):
    paste = "1\t00:01.0\t0:00:02.0\tこんにちは。\n2\t0:00:02\t0:00:03.5\tお元気ですか？\n3\t0:00:03.50\t00:05.000\tさようなら。\n"
    ja, split, workbook = r.vtt_translate("clip.srt", paste, english)
    assert open(ja, encoding="utf-8").read() == THREE.rstrip("\n") + "\n"
    # The same times in the split captions and the workbook.
    split_text = open(split, encoding="utf-8").read()
    assert "00:00:03,500 --> 00:00:05,000" in split_text and "0:00:03.5" not in split_text
    sheet = openpyxl.load_workbook(workbook)["Subtitles"]
    assert [(row[1].value, row[2].value) for row in sheet.iter_rows(min_row=2)] == [
        ("0:00:01.000", "0:00:02.000"),
        ("0:00:02.000", "0:00:03.500"),
        ("0:00:03.500", "0:00:05.000"),
    ]


def test_a_table_time_that_cannot_be_read_is_named_never_copied(page_warnings):
    paste = "1\t0:00:01.0\t0:00:02\tこんにちは。\n2\t0:0x:02\t0:00:03.5\tお元気ですか？\n"
    written = r.pasted_translation(paste)
    assert written == "1\n00:00:01,000 --> 00:00:02,000\nこんにちは。\n"
    assert any("Dropping the pasted cue 2, its times cannot be read: 0:0x:02 --> 0:00:03.5" in w for w in page_warnings)


@pytest.mark.parametrize(
    "before, after, named",
    [
        ("", "\nご不明点があればお知らせください。\n", ["ご不明点があればお知らせください。"]),
        ("", "---\n機械翻訳で翻訳されました\n", ["---", "機械翻訳で翻訳されました"]),
        ("", "\n（以下省略）\n", ["（以下省略）"]),
        ("はい、翻訳しました。\n\n", "", ["はい、翻訳しました。"]),
    ],
    ids=["closing-remark", "separator-and-remark", "omitted", "remark-before"],
)
def test_remarks_around_the_cues_are_named_not_glued(page_warnings, before, after, named):
    written = r.pasted_translation(before + THREE + after)
    assert written == THREE.rstrip("\n") + "\n"
    message = " ".join(page_warnings)
    for text in named:
        assert f"「{text}」" in message, page_warnings


LOST_BLOCK = f"1\n{TIMINGS[0]}\n{JA[0]}\n\n{JA[1]}\n\n3\n{TIMINGS[2]}\n{JA[2]}\n"


def test_a_block_without_number_and_timing_takes_the_missing_english_cue(page_warnings, english):
    assert r.pasted_translation(LOST_BLOCK, False, english) == THREE.rstrip("\n") + "\n"
    assert any("given the number and times of the English cue missing there: cue 2" in w for w in page_warnings)


def test_a_block_without_number_and_timing_and_no_english_is_named(page_warnings):
    got = cues_of(r.pasted_translation(LOST_BLOCK))
    assert got == [("1", TIMINGS[0], JA[0] + JA[1]), ("3", TIMINGS[2], JA[2])]
    assert any("was joined to the cue before it" in w and "line 5" in w for w in page_warnings), page_warnings


def test_the_second_help_tab_takes_a_lost_cue_from_its_upload(tmp_path, tmp_root, page_warnings):
    upload = tmp_path / "talk.srt"
    upload.write_text(EN_SRT, encoding="utf-8")
    [path] = t4.translate(str(upload), LOST_BLOCK)
    assert open(path, encoding="utf-8").read() == THREE.rstrip("\n") + "\n"
    assert page_warnings, "the guess is told"


def test_cues_without_text_and_rows_without_a_text_cell_are_named(page_warnings, english):
    paste = f"1\n{TIMINGS[0]}\n\n2\n{TIMINGS[1]}\n{JA[1]}\n\n3\n{TIMINGS[2]}\n{JA[2]}\n"
    assert cues_of(r.pasted_translation(paste, False, english))[0] == ("1", TIMINGS[0])
    assert any("Cues without a translation (written empty): cue 1 at 0:00:01.000" in w for w in page_warnings)
    page_warnings.clear()
    table = f"1\t00:00:01,000\t00:00:02,000\t{JA[0]}\n2\t00:00:02,000\t00:00:03,500\n3\t00:00:03,500\t00:00:05,000\t{JA[2]}\n"
    assert len(cues_of(r.pasted_translation(table))) == 2
    assert any("Rows of the pasted table without a text cell were not written as cues: 2" in w for w in page_warnings)


def test_text_written_above_its_timing_line_is_that_cues_text():
    paste = "".join(f"{k + 1}\n{ja}\n{t}\n\n" for k, (t, ja) in enumerate(zip(TIMINGS, JA, strict=True)))
    assert r.pasted_translation(paste) == THREE.rstrip("\n") + "\n"


@pytest.mark.parametrize(
    "paste",
    [
        f"{TIMINGS[0]}\n選択肢は 1 と 2\n{TIMINGS[1]}\n{JA[1]}\n",
        f"{TIMINGS[0]} 選択肢は 1 と 2 {TIMINGS[1]} {JA[1]}",
    ],
    ids=["lines", "one-line"],
)
def test_in_a_paste_without_numbers_digits_ending_a_text_stay_text(paste):
    assert cues_of(r.correct_srt_format_from_text(paste)) == [
        ("1", TIMINGS[0], "選択肢は 1 と 2"),
        ("2", TIMINGS[1], JA[1]),
    ]


def test_digits_taken_as_a_number_in_a_numbered_paste_are_named(page_warnings):
    paste = f"1\n{TIMINGS[0]}\n{JA[0]}2\n{TIMINGS[1]}\n{JA[1]}\n"
    assert [c[2] for c in cues_of(r.pasted_translation(paste))] == [JA[0], JA[1]]
    assert any("Digits ending a text were taken as the next cue's number: cue 2" in w for w in page_warnings)


def test_webvtt_text_is_escaped():
    written = r.pasted_translation("WEBVTT\n\n1\n0:00:01.000 --> 0:00:02.000\nx < 10 のとき & <i>y</i>\n", True)
    assert written == "WEBVTT\n\n1\n0:00:01.000 --> 0:00:02.000\nx &lt; 10 のとき &amp; <i>y</i>\n"


def test_a_lost_timing_line_takes_the_english_cues_time(page_warnings, english):
    # cue 3's time moved: the neighbours would give cue 2 the time up to it
    paste = f"1\n{TIMINGS[0]}\n{JA[0]}\n\n2\n{JA[1]}\n\n3\n00:00:04,000 --> 00:00:05,000\n{JA[2]}\n"
    assert cues_of(r.pasted_translation(paste, False, english))[1] == ("2", TIMINGS[1], JA[1])
    assert any("took the times of the English cue of their number" in w for w in page_warnings)


# ------------------------------------------------------------------ the English cues are the account


def test_english_cues_without_a_japanese_cue_and_strange_times_are_named(page_warnings, english):
    paste = f"1\n{TIMINGS[0]}\n{JA[0]}\n\n2\n00:00:02,000 --> 00:00:03,000\n{JA[1]}\n"
    r.pasted_translation(paste, False, english)
    assert any(
        'English cues without a Japanese cue: English cue 2 at 0:00:02.000: "How are you?", '
        'English cue 3 at 0:00:03.500: "Bye."' in w
        for w in page_warnings
    ), page_warnings
    assert any(
        'Japanese cues whose times are those of no English cue: Japanese cue 2 at 0:00:02.000: "お元気ですか？"' in w
        for w in page_warnings
    )
    assert all(re.match(r"[^\x00-\x7f]", w) for w in page_warnings)


def on_another_clock(timing, rate, offset):
    """A timing line of THREE with its times as a clock at `rate` from `offset` ms gives them."""

    def retimed(clock):
        h, m, s = clock.replace(",", ".").split(":")
        ms = round(((int(h) * 60 + int(m)) * 60 + float(s)) * 1000 * rate + offset)
        return f"00:00:{ms // 1000:02d},{ms % 1000:03d}"

    return " --> ".join(retimed(t) for t in timing.split(" --> "))


@pytest.mark.parametrize(
    "rate, offset, named",
    [(1, 100, ("0.1", None)), (1, -250, ("-0.25", None)), (25 / 24, 0, (None, "4.2")), (0.96, 300, ("0.3", "-4.0"))],
    ids=["0.1s-late", "0.25s-early", "25-against-24-frames", "fast-and-late"],
)
def test_a_paste_on_another_clock_pairs_cue_for_cue_and_names_the_shift_once(
    page_warnings, english, rate, offset, named
):
    paste = "".join(
        f"{k + 1}\n{on_another_clock(t, rate, offset)}\n{ja}\n\n"
        for k, (t, ja) in enumerate(zip(TIMINGS, JA, strict=True))
    )
    assert r.pasted_translation(paste, False, english) == paste.rstrip("\n") + "\n"  # its times as pasted
    assert page_warnings == [clock_note(*named)]


def test_the_first_help_tab_takes_the_transcriptions_srt_as_the_account(tmp_path, tmp_root, page_warnings):
    folder = tmp_root / "tempdir_run"
    folder.mkdir()
    srt_path = folder / "talk.srt"
    srt_path.write_text(EN_SRT, encoding="utf-8")
    paths, _ = t2.create_translate_files("talk", LOST_BLOCK, "", "", ["srt"], str(srt_path))
    assert open(paths[0], encoding="utf-8").read() == THREE.rstrip("\n") + "\n"
    assert any("English cue missing there: cue 2" in w for w in page_warnings), page_warnings


@pytest.mark.parametrize(
    "typed, known, name, told",
    [
        ("talk", True, "talk_ja.srt", None),
        ("", True, "talk_ja.srt", "文字起こしのファイル名「talk」で書き出しました"),
        # After a reload the page no longer holds the transcription's SRT path.
        ("", False, "translation_ja.srt", "ページを読み込み直した後など"),
    ],
    ids=["typed", "transcription", "reloaded"],
)
def test_the_first_help_tab_says_when_it_names_the_files_itself(tmp_root, page_warnings, typed, known, name, told):
    folder = tmp_root / "tempdir_run"
    folder.mkdir()
    srt_path = folder / "talk.srt"
    srt_path.write_text(EN_SRT, encoding="utf-8")
    paths, _ = t2.create_translate_files(typed, THREE, "", "", ["srt"], str(srt_path) if known else "")
    assert os.path.basename(paths[0]) == name
    naming = [w for w in page_warnings if "ベースネーム" in w]
    assert naming == ([] if told is None else [naming[0]]) and (told is None or told in naming[0]), page_warnings


# ------------------------------------------------------------------ the first help tab's plain texts


@pytest.mark.parametrize(
    "kind, pasted, saved, told",
    [
        (
            "txt(r)",
            "以下が翻訳です：\n\n```\n一文目。\n二文目。\n```\nご不明点があれば。\n",
            "一文目。\n二文目。\n",
            ['line 1: "以下が翻訳です："', 'line 7: "ご不明点があれば。"'],
        ),
        ("txt(nr)", "```text\n一文目。二文目。\n```\n", "一文目。二文目。\n", []),
        (
            "txt(r)",
            "一文目。\n二文目。\n三文目。\n",
            "一文目。\n二文目。\n三文目。\n",
            ["has 3 lines, the English R text 2"],
        ),
    ],
    ids=["r-preamble-and-fence", "nr-fence", "r-line-count"],
)
def test_the_first_help_tabs_plain_texts(tmp_root, page_warnings, kind, pasted, saved, told):
    folder = tmp_root / "tempdir_run"
    folder.mkdir()
    (folder / "talk.srt").write_text(EN_SRT, encoding="utf-8")
    (folder / "talk_R.txt").write_text("Hello.\nHow are you? Bye.\n", encoding="utf-8")
    boxes = {"txt(nr)": ("", pasted, ""), "txt(r)": ("", "", pasted)}[kind]
    paths, _ = t2.create_translate_files("talk", *boxes, [kind], str(folder / "talk.srt"))
    assert open(paths[0], encoding="utf-8").read() == saved
    for fragment in told:
        assert any(fragment in w for w in page_warnings), page_warnings
    if not told:
        assert page_warnings == []


@pytest.mark.parametrize("vtt", [False, True], ids=["srt", "vtt"])
def test_a_long_paste_is_written_and_checked_whole(vtt):
    # Over a megabyte: the file is checked a part at a time.
    sep = "." if vtt else ","
    blocks = [
        f"{k + 1}\n{clock(k * 2000, vtt, 2)} --> {clock(k * 2000 + 1500, vtt, 2)}\n第{k}の字幕 <b>太字</b> & 記号\n"
        for k in range(40_000)
    ]
    written = r.pasted_translation(("WEBVTT\n\n" if vtt else "") + "\n".join(blocks), vtt)
    assert len(written) > 2_000_000 and sep in written
    got = strict_cues(written, vtt)
    assert len(got) == 40_000 and got[-1][:2] == (79_998_000, 79_999_500)


# ------------------------------------------------------------------ fuzz findings


@pytest.mark.parametrize(
    "fix, paste, expected",
    [
        # a cue's own text of long marks is no separator line
        (r.correct_srt_format_from_text, f"1\n{TIMINGS[0]}\nーーーー\n", [("1", TIMINGS[0], "ーーーー")]),
        # a one-line WebVTT paste after its header word keeps its numbers
        (
            r.correct_vtt_format_from_text,
            "WEBVTT 67 0:00:01.000 --> 0:00:02.000 はい 68 0:00:02.000 --> 0:00:03.000 いいえ 1980",
            [("67", "0:00:01.000 --> 0:00:02.000", "はい"), ("68", "0:00:02.000 --> 0:00:03.000", "いいえ 1980")],
        ),
        # a time ends with its fraction: a sentence mark after it is the cue's text
        (
            r.correct_vtt_format_from_text,
            "1 0:00:01.000 --> 0:00:02.000 。 2 0:00:02.000 --> 0:00:03.000 B",
            [("1", "0:00:01.000 --> 0:00:02.000", "。"), ("2", "0:00:02.000 --> 0:00:03.000", "B")],
        ),
    ],
    ids=["long-marks", "one-line-webvtt-numbers", "mark-after-time"],
)
def test_fuzz_findings(fix, paste, expected):
    assert cues_of(fix(paste)) == expected


@pytest.mark.parametrize("vtt", [False, True])
def test_a_lone_surrogate_in_a_paste_is_named(vtt):
    paste = "1\n00:00:01,000 --> 00:00:02,000\nこん\ud800にちは。\n"
    with pytest.raises(ValueError) as told:
        r.pasted_translation(paste, vtt)
    assert str(told.value).startswith(
        "貼り付けたテキストの35文字目に、文字でないもの（\\ud800、対になっていないサロゲート）があります。"
    )


# ------------------------------------------------------------------ Japanese text is never rewritten as a time

NUMBERED_TEXTS = ["たとえそれが2、3時間", "第1、2章", "３、４人", "電話 03 1234 5678"]


def written(texts, vtt, hours="unpadded"):
    """Cues of these texts, one after the other, as the system's writer writes them."""
    cues = [
        {"number": str(k + 1), "start_ms": k * 2000, "end_ms": k * 2000 + 1500, "text": t, "settings": ""}
        for k, t in enumerate(texts)
    ]
    return r._write_subtitles(cues, "vtt" if vtt else "srt", vtt_hours=hours)[0]


def texts_of(text, vtt):
    return [
        (c["start_ms"], c["end_ms"], c["text"])
        for c in r._read_subtitles(text, "vtt" if vtt else "srt", "strict")["cues"]
    ]


def as_table(text, vtt):
    """The cues as rows copied from a spreadsheet: number, start, end, text."""
    cues = r._read_subtitles(text, "vtt" if vtt else "srt", "strict")["cues"]
    return "".join(f"{c['number']}\t{c['start_text']}\t{c['end_text']}\t{c['text']}\n" for c in cues)


@pytest.mark.parametrize("table", [False, True], ids=["subtitles", "table"])
@pytest.mark.parametrize("vtt", [False, True], ids=["srt", "vtt"])
def test_numbers_in_japanese_text_are_never_mended_as_times(tmp_path, tmp_root, vtt, table):
    suffix = ".vtt" if vtt else ".srt"
    english = tmp_path / f"talk{suffix}"
    english.write_text(written(["One.", "Two.", "Three.", "Four."], vtt), encoding="utf-8")
    want = texts_of(written(NUMBERED_TEXTS, vtt), vtt)
    paste = as_table(written(NUMBERED_TEXTS, vtt), vtt) if table else written(NUMBERED_TEXTS, vtt)
    fix = r.correct_vtt_format_from_text if vtt else r.correct_srt_format_from_text
    files = [r.vtt_translate(str(english), paste, str(english))[0], t4.translate(str(english), paste)[0]]
    if not vtt:
        files.append(t2.create_translate_files("talk", paste, "", "", ["srt"], str(english))[0][0])
    assert texts_of(fix(paste), vtt) == want
    for path in files:
        assert texts_of(open(path, encoding="utf-8").read(), vtt) == want, path


# Japanese text with what a repair of times could take for a damaged time.
TEXT_PIECE = st.sampled_from(
    ["たとえ", "それが", "時間", "第", "章", "人", "電話", "に", "です。", "2", "3", "０３", "１２３４", "5678"]
    + ["、", "，", ",", ":", "：", " ", "->", "-->", "- ->", "10:30に", "1:23456", "2、3", "３、４", "03 1234"]
    + ["<i>", "</i>", "<v 話し手 2>", "</v>", "{\\an8}"]
)
JA_TEXT = st.lists(TEXT_PIECE, min_size=1, max_size=8).map(lambda p: re.sub(" +", " ", "".join(p)).strip())


@settings(max_examples=EXAMPLES, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(
    texts=st.lists(JA_TEXT.filter(lambda t: re.search("[ぁ-んァ-ヶ一-龠]", t)), min_size=1, max_size=5),
    vtt=st.booleans(),
    hours=st.sampled_from(["unpadded", "padded"]),
)
def test_canonical_pastes_keep_every_text_as_written(texts, vtt, hours):
    paste = written(texts, vtt, hours if vtt else "unpadded")
    want = texts_of(paste, vtt)
    fix = r.correct_vtt_format_from_text if vtt else r.correct_srt_format_from_text
    assert texts_of(fix(paste), vtt) == want
    assert texts_of(r.pasted_translation(paste, vtt), vtt) == want
