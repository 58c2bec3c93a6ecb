"""Tables pasted from a spreadsheet into the translation boxes: the regrouping
tab's translate button and both translation-help tabs write the same Japanese
file, and every text cell of the table stands in it or is named on the page."""

import contextlib
import io
import re

import pytest
import srt
from hypothesis import HealthCheck, given, settings, strategies as st

from tab2 import transprep_ops as t2
from tab4 import transassist_ops as t4
from tab7 import regroup_ops as r

TIMES = [("00:00:01,000", "00:00:02,000"), ("00:00:02,000", "00:00:03,500"), ("00:00:03,500", "00:00:05,000")]
ENGLISH = ["Hello.", "How are you?", "Bye."]
JAPANESE = ["こんにちは。", "お元気ですか？", "さようなら。"]
PAIR_HEADER = "ID\tStart\tEnd\tEnglish Subtitle\tJapanese Subtitle\n"
REGROUPED = "".join(
    f"{k + 1}\n{a} --> {b}\n{en}\n\n" for k, ((a, b), en) in enumerate(zip(TIMES, ENGLISH, strict=True))
)


def rows(*columns, number=True):
    """One table row per cue: number (or an empty cell), start, end, then the given text columns."""
    return "".join(
        "\t".join([str(k + 1) if number else "", a, b, *(col[k] for col in columns)]) + "\n"
        for k, (a, b) in enumerate(TIMES)
    )


def written_by_translate(tmp_path, paste):
    english = tmp_path / "clip_ed.srt"
    english.write_text(REGROUPED, encoding="utf-8")
    return r.vtt_translate("clip.srt", paste, str(english))[0]


def written_by_first_help_tab(tmp_path, paste):
    paths, _ = t2.create_translate_files("talk", paste, "", "", ["srt"], "")
    return paths[0]


def written_by_second_help_tab(tmp_path, paste):
    return t4.translate(str(tmp_path / "talk.srt"), paste)[0]


ROADS = [written_by_translate, written_by_first_help_tab, written_by_second_help_tab]


def cue_list(path):
    with open(path, encoding="utf-8") as f:
        return [(str(c.start), str(c.end), c.content) for c in srt.parse(f.read())]


def as_read(times_and_texts):
    return [
        (str(srt.srt_timestamp_to_timedelta(a)), str(srt.srt_timestamp_to_timedelta(b)), t)
        for (a, b), t in times_and_texts
    ]


@pytest.mark.parametrize("road", ROADS, ids=["translate", "help-tab-1", "help-tab-2"])
@pytest.mark.parametrize(
    "paste, texts, told",
    [
        pytest.param(
            PAIR_HEADER + rows(ENGLISH, JAPANESE),
            JAPANESE,
            [
                "(Row 1 of the pasted table is a header row and was not written as a cue: ID / Start / End / English "
                "Subtitle / Japanese Subtitle)"
            ],
            id="pair-header-takes-the-japanese-column",
        ),
        pytest.param(
            rows(ENGLISH, JAPANESE),
            JAPANESE,
            ["Column 5 of the pasted table, the one holding Japanese text", 'row 1: "Hello."', 'row 3: "Bye."'],
            id="five-columns-without-header-take-the-japanese-one",
        ),
        pytest.param(rows(JAPANESE, number=False), JAPANESE, [], id="empty-number-column"),
        pytest.param(
            PAIR_HEADER + rows(ENGLISH, JAPANESE, number=False), JAPANESE, ["Row 1 "], id="pair-header-no-numbers"
        ),
        pytest.param(
            "ID\tStart\tEnd\tEnglish Subtitle\n" + rows(JAPANESE),
            JAPANESE,
            ["(Row 1 of the pasted table is a header row"],
            id="four-column-header",
        ),
        pytest.param(
            PAIR_HEADER
            + f'1\t{TIMES[0][0]}\t{TIMES[0][1]}\tHello.\t"こんにちは。\n元気？"\n'
            + f"\t{TIMES[1][0]}\t{TIMES[1][1]}\t\tお元気ですか？\n"
            + f"3\t{TIMES[2][0]}\t{TIMES[2][1]}\tBye.\tさようなら。\n",
            ["こんにちは。元気？", "お元気ですか？", "さようなら。"],
            ["Row 1 "],
            id="quoted-cell-and-japanese-alone",
        ),
        pytest.param(
            rows(JAPANESE) + "メモ：最後の行\n",
            JAPANESE,
            ['row 4: "メモ：最後の行"'],
            id="row-without-times-is-named",
        ),
    ],
)
def test_pasted_tables(tmp_path, tmp_root, page_warnings, road, paste, texts, told):
    path = road(tmp_path, paste)
    assert cue_list(path) == as_read(zip(TIMES, texts, strict=True))
    for fragment in told:
        assert any(fragment in w for w in page_warnings), (fragment, page_warnings)
    if not told:
        assert page_warnings == []
    # Japanese first, English after.
    assert all(re.match(r"[^\x00-\x7f]", w) and "(" in w for w in page_warnings)


@pytest.mark.parametrize(
    "fix, table, expected",
    [
        (
            r.correct_srt_format_from_text,
            rows(JAPANESE, number=False),
            [("", f"{a} --> {b}", t) for (a, b), t in zip(TIMES, JAPANESE, strict=True)],
        ),
        (
            r.correct_vtt_format_from_text,
            "\t0:00:01.000\t0:00:02.000\tこんにちは\n\t0:00:02.000\t0:00:03.000\t元気\n",
            [("", "0:00:01.000 --> 0:00:02.000", "こんにちは"), ("", "0:00:02.000 --> 0:00:03.000", "元気")],
        ),
        (
            r.correct_srt_format_from_text,
            PAIR_HEADER + rows(ENGLISH, JAPANESE),
            [("ID", "Start --> End", "Japanese Subtitle")]
            + [(str(k + 1), f"{a} --> {b}", t) for k, ((a, b), t) in enumerate(zip(TIMES, JAPANESE, strict=True))],
        ),
    ],
    ids=["srt-empty-numbers", "vtt-empty-numbers", "srt-pair-header"],
)
def test_repairs_read_the_table(fix, table, expected):
    out = fix(table).removeprefix("WEBVTT\n\n")
    assert [tuple(g.split("\n")) for g in out.split("\n\n")] == expected


@pytest.mark.parametrize(
    "road, kept, told",
    [
        # Without the English cues its leaving out is told.
        (written_by_first_help_tab, [0, 2], "Dropping the pasted cue 2"),
        # With them, the row takes the times of the English cue of its number, and that is told.
        (written_by_translate, [0, 1, 2], "took the times of the English cue of their number"),
    ],
    ids=["no-english", "english"],
)
def test_a_numbered_row_without_times_is_told(tmp_path, tmp_root, page_warnings, road, kept, told):
    # Words where the times should be, under a cue number: no header row.
    paste = rows(JAPANESE).replace(f"2\t{TIMES[1][0]}\t{TIMES[1][1]}", "2\tstart\tend")
    path = road(tmp_path, paste)
    assert cue_list(path) == as_read([(TIMES[k], JAPANESE[k]) for k in kept])
    assert any(told in w for w in page_warnings), page_warnings


def test_a_header_row_alone_is_no_subtitle_file(tmp_path, tmp_root):
    with pytest.raises(ValueError, match="No subtitle cue was found in the pasted text"):
        t4.translate(str(tmp_path / "talk.srt"), PAIR_HEADER)
    assert [p for p in tmp_root.rglob("*") if p.is_file()] == []


# ---------------------------------------------------------------- every cell accounted for

_WORD = st.text(alphabet="abcXYZ あいうカナ漢字。？.、", min_size=1, max_size=12).map(str.strip).filter(bool)


@st.composite
def pasted_tables(draw):
    """A table as a spreadsheet copies it, and the texts that must be accounted for."""
    five = draw(st.booleans())
    header = draw(st.sampled_from(["none", "titles", "japanese"] if five else ["none", "titles"]))
    numbered = draw(st.sampled_from(["all", "none", "some"]))
    vtt = draw(st.booleans())
    sep = "." if vtt else ","
    lines, must, japanese = [], [], False
    if header == "japanese":
        lines.append(PAIR_HEADER.rstrip("\n"))
    elif header == "titles":
        lines.append("ID\tStart\tEnd\tEnglish Subtitle" + ("\tNotes" if five else ""))
    row = len(lines)
    for k in range(draw(st.integers(1, 4))):
        row += 1
        number = str(k + 1) if numbered == "all" or (numbered == "some" and draw(st.booleans())) else ""
        cells = [number, f"00:00:0{k},000".replace(",", sep), f"00:00:0{k + 1},000".replace(",", sep)]
        texts = [draw(_WORD) for _ in range(2 if five else 1)]
        japanese = japanese or any(re.search("[\u3040-\u30ff\u4e00-\u9fff]", t) for t in texts)
        for text in texts:
            if draw(st.integers(0, 3)) == 0:  # a cell holding line breaks comes in quotes
                cut = draw(st.integers(0, len(text)))
                cells.append('"' + text[:cut] + "\n" + text[cut:] + '"')
            else:
                cells.append(text)
        lines.append("\t".join(cells))
        # The English column of a table whose header names the Japanese one is the source, no translation.
        must += [(row, t) for t in (texts[1:] if header == "japanese" else texts)]
    if draw(st.integers(0, 4)) == 0:
        lines.append(draw(_WORD))
        must.append((row + 1, lines[-1]))
    # Several text columns, none titled Japanese and none holding Japanese: which is the translation cannot be told.
    unclear = five and header != "japanese" and not japanese
    return "\n".join(lines) + draw(st.sampled_from(["", "\n", "\r\n"])), vtt, must, unclear


def squeezed(text):
    return re.sub(r"\s+", "", text)


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(case=pasted_tables())
def test_no_cell_text_is_lost_without_a_word(tmp_path, tmp_root, case):
    paste, vtt, must, unclear = case
    told = io.StringIO()
    if unclear:
        with pytest.raises(ValueError, match="the translation column cannot be told"):
            t4.translate(str(tmp_path / ("talk.vtt" if vtt else "talk.srt")), paste)
        return
    with contextlib.redirect_stdout(told):
        [path] = t4.translate(str(tmp_path / ("talk.vtt" if vtt else "talk.srt")), paste)
    with open(path, encoding="utf-8") as f:
        written = f.read()
    if not vtt:
        list(srt.parse(written))  # a file that subtitle readers take
    reading = r._read_subtitles(written, "vtt" if vtt else "srt", "strict")
    assert not [role for role in reading["roles"] if role[0] in ("stray", "identifier", "block") or role[1]], written
    for row, text in must:
        # A cell's lines come back joined; the warning names the row.
        inside = squeezed(text) in squeezed(written)
        named = f'row {row}: "' in told.getvalue() and squeezed(text) in squeezed(told.getvalue())
        assert inside or named, (row, text, written, told.getvalue())
