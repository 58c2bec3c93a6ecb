"""What the paste roads keep of a pasted translation: a cue's text as pasted but
for the join of its lines, a chat's Markdown table read as a table, WebVTT cue
identifiers that stay identifiers when the blank lines are lost, a timing
quoted inside a text line that stays text, and notes that name every line."""

import os
import re

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st
from paste_text_reference import part_text

from tab2 import transprep_ops as t2
from tab4 import transassist_ops as t4
from tab7 import regroup_ops as r

EXAMPLES = int(os.environ.get("PASTE_RULE_EXAMPLES", "500"))


def clock(ms, vtt):
    return f"{ms // 3600000:02d}:{ms // 60000 % 60:02d}:{ms // 1000 % 60:02d}{'.' if vtt else ','}{ms % 1000:03d}"


def canonical(texts, vtt):
    """A canonical paste: a number line, a timing line and the text lines of each cue, a blank line between."""
    blocks = [
        f"{k + 1}\n{clock(k * 2000, vtt)} --> {clock(k * 2000 + 1500, vtt)}\n" + "\n".join(lines)
        for k, lines in enumerate(texts)
    ]
    return ("WEBVTT\n\n" if vtt else "") + "\n\n".join(blocks) + "\n"


def repaired_texts(text, vtt):
    """The cue texts of what correct_*_format_from_text gives back."""
    body = text.removeprefix("WEBVTT\n\n")
    return [c.split("\n", 2)[2] for c in body.split("\n\n")] if body else []


def written_texts(text, vtt):
    """The cue texts of a written file, read strictly."""
    return [c["text"] for c in r._read_subtitles(text, "vtt" if vtt else "srt", "strict")["cues"]]


# ------------------------------------------------------------------ a cue's text

PIECE = st.sampled_from(["はい", "私は", "昨日", "そうです。", "Hello", "world", "3", "apples", "OK.", "x^y", "（笑）"])
GAP = st.sampled_from([" ", "  ", "\u3000", "^", ""])
LINE = st.builds(
    lambda turn, pieces, gaps: turn + "".join(p + g for p, g in zip(pieces, gaps + [""], strict=False)),
    st.sampled_from(["", "", "", "- ", "－", "‐"]),
    st.lists(PIECE, min_size=1, max_size=4),
    st.lists(GAP, max_size=3),
).filter(lambda line: not re.fullmatch(r"\s*\d+\s*", line))


@settings(max_examples=EXAMPLES, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(texts=st.lists(st.lists(LINE, min_size=1, max_size=3), min_size=1, max_size=4), vtt=st.booleans())
def test_a_cues_lines_come_back_as_pasted_but_for_one_join(texts, vtt):
    paste = canonical(texts, vtt)
    want = [part_text(lines) for lines in texts]
    fix = r.correct_vtt_format_from_text if vtt else r.correct_srt_format_from_text
    assert repaired_texts(fix(paste), vtt) == want
    assert written_texts(r.pasted_translation(paste, vtt), vtt) == want


@pytest.mark.parametrize(
    "lines, text",
    [
        (["- 大丈夫？", "- うん。"], "- 大丈夫？\n- うん。"),
        (["Hello", "world"], "Hello world"),
        (["はい　そうです。"], "はい　そうです。"),
        (["a  b^c"], "a  b^c"),
    ],
)
def test_every_paste_road_keeps_a_cues_text(tmp_path, tmp_root, page_warnings, lines, text):
    english = tmp_path / "talk.srt"
    english.write_text("1\n00:00:00,000 --> 00:00:01,500\nYes.\n", encoding="utf-8")
    paste = canonical([lines], False)
    files = [
        r.vtt_translate(str(english), paste, str(english))[0],
        t4.translate(str(english), paste)[0],
        t2.create_translate_files("talk", paste, "", "", ["srt"], str(english))[0][0],
    ]
    for path in files:
        assert written_texts(open(path, encoding="utf-8").read(), False) == [text], path
    assert repaired_texts(r.correct_srt_format_from_text(paste), False) == [text]


# ------------------------------------------------------------------ a chat's table

TABLES = {
    "header and separator": (
        "| # | Start | End | Japanese |\n|---|---|---|---|\n"
        "| 1 | 00:00:01,000 | 00:00:02,000 | はい。 |\n| 2 | 00:00:02,000 | 00:00:03,000 | A \\| B です。 |\n",
        ["1行目は見出し行", "2行目は見出しの下の区切り行"],
    ),
    "rows alone": (
        "| 1 | 00:00:01,000 | 00:00:02,000 | はい。 |\n| 2 | 00:00:02,000 | 00:00:03,000 | A \\| B です。 |\n",
        [],
    ),
    "five columns in a fence": (
        "以下が翻訳です。\n\n```markdown\n| ID | Start | End | English | Japanese |\n| :-- | :-: | --: | --- | --- |\n"
        "| 1 | 00:00:01,000 | 00:00:02,000 | Yes. | はい。 |\n"
        "| 2 | 00:00:02,000 | 00:00:03,000 | A or B. | A \\| B です。 |\n```\n",
        ["見出し行", "区切り行", "以下が翻訳です。"],
    ),
    "five columns, Japanese by content": (
        "| 1 | 00:00:01,000 | 00:00:02,000 | Yes. | はい。 |\n"
        "| 2 | 00:00:02,000 | 00:00:03,000 | A or B. | A \\| B です。 |\n",
        ["5列目"],
    ),
}


@pytest.mark.parametrize("vtt", [False, True], ids=["srt", "vtt"])
@pytest.mark.parametrize("name", list(TABLES))
def test_a_chats_markdown_table_is_read_as_a_table(page_warnings, name, vtt):
    paste, told = TABLES[name]
    if vtt:
        paste = paste.replace(",000", ".000")
    written = r.pasted_translation(paste, vtt)
    cues = r._read_subtitles(written, "vtt" if vtt else "srt", "strict")["cues"]
    assert [(c["start_ms"], c["end_ms"], c["text"]) for c in cues] == [
        (1000, 2000, "はい。"),
        (2000, 3000, "A | B です。"),
    ]
    for words in told:
        assert any(words in note for note in page_warnings), (words, page_warnings)
    fix = r.correct_vtt_format_from_text if vtt else r.correct_srt_format_from_text
    assert repaired_texts(fix(paste), vtt)[-2:] == ["はい。", "A | B です。"]


def test_a_markdown_table_that_cannot_be_read_says_it_is_the_table():
    with pytest.raises(ValueError, match="表（「\\|」で区切った表）"):
        r.pasted_translation("| 00:00:01,000 | 00:00:02,000 | はい。 |\n", False)


# ------------------------------------------------------------------ WebVTT identifiers


@pytest.mark.parametrize(
    "paste, texts",
    [
        (
            "WEBVTT\nintro-1\n00:00:01.000 --> 00:00:02.000\n一です。\nintro-2\n00:00:02.000 --> 00:00:03.000\n二です。\n"
            "intro-3\n00:00:03.000 --> 00:00:04.000\n三です。\n",
            ["一です。", "二です。", "三です。"],
        ),
        (
            "WEBVTT\n\nintro-1\n00:00:01.000 --> 00:00:02.000\nHello\nworld\n\nintro-2\n00:00:02.000 --> 00:00:03.000\n"
            "二です。\n",
            ["Hello world", "二です。"],
        ),
        # No identifiers: a cue's last line stays its text.
        (
            "WEBVTT\n00:00:01.000 --> 00:00:02.000\nHello\nworld\n00:00:02.000 --> 00:00:03.000\nGood\nbye\n"
            "00:00:03.000 --> 00:00:04.000\n三です。\nOK\n",
            ["Hello world", "Good bye", "三です。OK"],
        ),
        # Numbered cues: a line of text above a timing line whose number was lost stays text.
        (
            "WEBVTT\n1\n00:00:01.000 --> 00:00:02.000\nHello\nworld\nOK\n00:00:02.000 --> 00:00:03.000\n二です。\n"
            "3\n00:00:03.000 --> 00:00:04.000\n三です。\n",
            ["Hello world OK", "二です。", "三です。"],
        ),
    ],
    ids=["lost blank lines", "blank lines", "no identifiers", "numbers"],
)
def test_a_line_above_a_webvtt_timing_line_is_its_identifier(page_warnings, paste, texts):
    assert repaired_texts(r.correct_vtt_format_from_text(paste), True) == texts
    assert written_texts(r.pasted_translation(paste, True), True) == texts
    assert not any("intro" in note for note in page_warnings)


# ------------------------------------------------------------------ a quoted timing

QUOTED = "予定表には 00:01:00,000 --> 00:02:00,000 とあります。"


@pytest.mark.parametrize("vtt", [False, True], ids=["srt", "vtt"])
def test_a_timing_inside_a_text_line_stays_text(vtt):
    texts = [["はい。"], [QUOTED.replace(",", ".") if vtt else QUOTED], ["以上。"]]
    paste = canonical(texts, vtt)
    want = [t[0] for t in texts]
    fix = r.correct_vtt_format_from_text if vtt else r.correct_srt_format_from_text
    assert repaired_texts(fix(paste), vtt) == want
    written = [t.replace("--&gt;", "-->") for t in written_texts(r.pasted_translation(paste, vtt), vtt)]
    assert written == want
    # A paste on one line is still cut at every timing.
    one_line = "1 00:00:01,000 --> 00:00:02,000 はい。 2 00:00:02,000 --> 00:00:03,000 いいえ。"
    assert repaired_texts(r.correct_srt_format_from_text(one_line), False) == ["はい。", "いいえ。"]


# ------------------------------------------------------------------ notes


def test_a_note_names_every_line_it_is_about(page_warnings):
    remarks = "".join(f"メモ{k}です\n" for k in range(1, 31))
    r.pasted_translation(remarks + "\n1\n00:00:01,000 --> 00:00:02,000\nはい。\n", False)
    [note] = [n for n in page_warnings if "字幕に入っていません" in n]
    assert all(f"{k}行目「メモ{k}です」" in note for k in range(1, 31)), note
    assert "ほか" not in note and "more" not in note
