"""How a paste is laid out into cues: every timing of a line read forwards, the word before a timing read as its
cue's number across gaps in the numbering, only a fenced answer read as the translation, doubled line breaks, the
Japanese column of a table found by its content, translated cue settings, and English cues that share times."""

import re

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from tab7 import regroup_ops as r

TIMINGS = [
    "00:00:01,000 --> 00:00:02,000",
    "00:00:02,000 --> 00:00:03,500",
    "00:00:03,500 --> 00:00:05,000",
    "00:00:05,000 --> 00:00:06,000",
]
EN = ["Hello.", "How are you?", "Bye.", "Fine."]
JA = ["こんにちは。", "お元気ですか？", "さようなら。", "元気です。"]
EN_SRT = "".join(f"{k + 1}\n{t}\n{e}\n\n" for k, (t, e) in enumerate(zip(TIMINGS, EN, strict=True)))


def vtt_timing(timing):
    return re.sub(r"0(\d):(\d\d):(\d\d),", r"\1:\2:\3.", timing)


def cues_of(text):
    return [tuple(b.split("\n", 2)) for b in text.removeprefix("WEBVTT\n\n").strip("\n").split("\n\n") if b]


@pytest.fixture
def english(tmp_path):
    def put(text=EN_SRT):
        path = tmp_path / "clip_ed.srt"
        path.write_text(text, encoding="utf-8")
        return str(path)

    return put


# ------------------------------------------------------------------ timings inside a line


def test_a_timing_inside_a_line_is_read_as_at_a_lines_start():
    paste = "1 00:00:01 000 --> 00:00:02 500 こんにちは。 2 00:00:03 000 --> 00:00:04 000 元気？"
    assert cues_of(r.correct_srt_format_from_text(paste)) == [
        ("1", "00:00:01,000 --> 00:00:02,500", "こんにちは。"),
        ("2", "00:00:03,000 --> 00:00:04,000", "元気？"),
    ]


def damaged_time(draw, ms, vtt):
    h, m, s, f = ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000
    hours = str(h).zfill(draw(st.sampled_from([1, 2])))
    colon = draw(st.sampled_from([":", ":", " : "]))
    mark = draw(st.sampled_from([".", "。", " ", ""] if vtt else [",", ",", "、", "。", " ", ""]))
    return f"{hours}{colon}{m:02d}{colon}{s:02d}{mark}{f:03d}"


@st.composite
def damaged_pair(draw):
    vtt = draw(st.booleans())
    start = draw(st.integers(0, 36_000_000))
    timings = []
    for k in range(2):
        a = start + 10_000 * k
        b = a + draw(st.integers(1, 9000))
        arrow = draw(st.sampled_from([" --> ", " -> ", " → ", "-->", " - -> "]))
        timings.append(damaged_time(draw, a, vtt) + arrow + damaged_time(draw, b, vtt))
    return vtt, timings


@settings(max_examples=200, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(case=damaged_pair())
def test_a_one_line_paste_reads_as_the_same_paste_in_lines(case):
    vtt, (t1, t2) = case
    fix = r.correct_vtt_format_from_text if vtt else r.correct_srt_format_from_text
    in_lines = fix(f"1\n{t1}\nこんにちは。\n\n2\n{t2}\n元気です。\n")
    assert len(cues_of(in_lines)) == 2
    assert fix(f"1 {t1} こんにちは。 2 {t2} 元気です。") == in_lines


# ------------------------------------------------------------------ numbers before their timings


@pytest.mark.parametrize("form", ["{}", "{}.", "（{}）", "{}番"])
@pytest.mark.parametrize("with_english", [False, True], ids=["alone", "with-english"])
def test_a_gap_in_the_numbering_is_a_missing_cue_never_glued(page_warnings, english, form, with_english):
    kept = [1, 3, 4]  # cue 2 dropped by the translation
    paste = " ".join(f"{form.format(n)} {TIMINGS[n - 1]} {JA[n - 1]}" for n in kept)
    written = r.pasted_translation(paste, False, english() if with_english else None)
    assert cues_of(written) == [(str(n), TIMINGS[n - 1], JA[n - 1]) for n in kept]
    told = " ".join(page_warnings)
    if with_english:
        assert 'English cue 2 at 0:00:02.000: "How are you?"' in told, page_warnings
    else:
        assert "cue 2" in told and "番号2" in told, page_warnings


@pytest.mark.parametrize("vtt", [False, True], ids=["srt", "vtt"])
@pytest.mark.parametrize("one_line", [False, True], ids=["lines", "one-line"])
def test_numbers_written_with_ban_read_the_same_in_both_formats(vtt, one_line):
    timings = [vtt_timing(t) for t in TIMINGS] if vtt else TIMINGS
    texts = ["ステップ7", "はい。"]
    sep = " " if one_line else "\n"
    paste = sep.join(f"{k + 1}番{sep}{timings[k]}{sep}{t}" for k, t in enumerate(texts))
    written = r.pasted_translation(("WEBVTT\n\n" if vtt and not one_line else "") + paste, vtt)
    assert cues_of(written) == [(str(k + 1), timings[k], t) for k, t in enumerate(texts)]


# ------------------------------------------------------------------ only the answer is the translation


def fenced(numbers):
    return "```srt\n" + "".join(f"{n}\n{TIMINGS[n - 1]}\n{JA[n - 1]}\n\n" for n in numbers) + "```\n"


@pytest.mark.parametrize("with_english", [False, True], ids=["alone", "with-english"])
@pytest.mark.parametrize(
    "paste, remarks",
    [
        (
            "はい、翻訳しました：\n" + fenced([1, 2, 3]) + "（以下同様に続きます…）\n",
            ["はい、翻訳しました：", "（以下同様に続きます…）"],
        ),
        (fenced([1, 2]) + "続きです：\n" + fenced([3]), ["続きです："]),
        (fenced([1, 2]) + "\n続きです：\n\n" + fenced([3]) + "\n以上です。\n", ["続きです：", "以上です。"]),
    ],
    ids=["around-one-answer", "between-two-answers", "between-and-after"],
)
def test_text_outside_a_fenced_answer_is_named_never_cue_text(page_warnings, english, paste, remarks, with_english):
    written = r.pasted_translation(paste, False, english() if with_english else None)
    assert cues_of(written) == [(str(n), TIMINGS[n - 1], JA[n - 1]) for n in (1, 2, 3)]
    told = " ".join(page_warnings)
    for remark in remarks:
        assert f"「{remark}」" in told, page_warnings


# ------------------------------------------------------------------ doubled line breaks


@pytest.mark.parametrize("vtt", [False, True], ids=["srt", "vtt"])
def test_doubled_line_breaks_read_as_single_ones(page_warnings, vtt):
    timings = [vtt_timing(t) for t in TIMINGS] if vtt else TIMINGS
    cues = [(str(k + 1), timings[k], JA[k]) for k in range(3)]
    paste = ("WEBVTT\n\n\n\n" if vtt else "") + "\n\n\n\n".join("\n\n".join(c) for c in cues) + "\n\n"
    assert cues_of(r.pasted_translation(paste, vtt)) == cues
    assert page_warnings == []


# ------------------------------------------------------------------ short pastes


# A paste of 15 bytes or less: its text may be kept inside its string object.
@pytest.mark.parametrize(
    "paste, vtt, written",
    [
        ("0:0:1-->0:0:2\nA", False, "1\n00:00:01,000 --> 00:00:02,000\nA\n"),
        ("0:0:1-->0:0:2\nA", True, "WEBVTT\n\n1\n0:00:01.000 --> 0:00:02.000\nA\n"),
        ("こんにちは", False, None),
    ],
    ids=["timed-srt", "timed-vtt", "no-timing"],
)
def test_a_short_paste_is_read_as_a_long_one(page_warnings, paste, vtt, written):
    if written is None:
        with pytest.raises(ValueError, match="No subtitle cue was found"):
            r.pasted_translation(paste, vtt)
    else:
        assert r.pasted_translation(paste, vtt) == written


# ------------------------------------------------------------------ tables by their content


def table(header, rows, columns=5):
    lines = [header] if header is not None else []
    for k in rows:
        start, end = TIMINGS[k].split(" --> ")
        cells = [str(k + 1), start, end, EN[k], JA[k]] if columns == 5 else [str(k + 1), start, end, JA[k], EN[k]]
        lines.append("\t".join(cells))
    return "\n".join(lines) + "\n"


@pytest.mark.parametrize(
    "header",
    [
        "ID\tStart\tEnd\tEnglish Subtitle\t翻訳",
        "ID\tStart\tEnd\tEnglish Subtitle\t日本語訳",
        "ID\tStart\tEnd\tEnglish\tTranslation",
        None,
    ],
    ids=["translation", "japanese-translation", "english-titles", "no-header"],
)
@pytest.mark.parametrize("with_english", [False, True], ids=["alone", "with-english"])
def test_the_japanese_column_of_a_table_is_the_one_holding_japanese(page_warnings, english, header, with_english):
    written = r.pasted_translation(table(header, [0, 1]), False, english() if with_english else None)
    assert cues_of(written) == [(str(k + 1), TIMINGS[k], JA[k]) for k in (0, 1)]


def test_a_table_whose_japanese_column_cannot_be_told_writes_no_english(page_warnings):
    rows = "".join(f"{k + 1}\t{TIMINGS[k].replace(' --> ', chr(9))}\t{EN[k]}\tHola {k}\n" for k in (0, 1))
    with pytest.raises(ValueError) as refused:
        r.pasted_translation(rows)
    assert "日本語" in str(refused.value) and "column" in str(refused.value)


# ------------------------------------------------------------------ text on a timing line


def test_translated_cue_settings_are_a_line_of_their_own_and_named(page_warnings):
    paste = "WEBVTT\n\n1\n0:00:01.000 --> 0:00:02.000 整列:開始 位置:10%\nこんにちは。\n\n2\n0:00:02.000 --> 0:00:03.000\n元気？\n"
    assert cues_of(r.pasted_translation(paste, True)) == [
        ("1", "0:00:01.000 --> 0:00:02.000", "整列:開始 位置:10%\nこんにちは。"),
        ("2", "0:00:02.000 --> 0:00:03.000", "元気？"),
    ]
    assert any("「整列:開始 位置:10%」" in w and "line 4" in w for w in page_warnings), page_warnings


# ------------------------------------------------------------------ English cues as a sequence


def test_english_cues_that_share_their_times_are_each_matched_once(page_warnings, english):
    en = (
        "1\n00:00:01,000 --> 00:00:03,000\n[EXIT]\n\n2\n00:00:01,000 --> 00:00:03,000\nLet's go.\n\n"
        "3\n00:00:03,000 --> 00:00:04,000\nFine.\n"
    )
    paste = (
        "1\n00:00:01,000 --> 00:00:03,000\n［出口］\n\n2\n00:00:01,000 --> 00:00:03,000\n行こう。\n\n"
        "3\n00:00:03,000 --> 00:00:04,000\nいいよ。\n"
    )
    r.pasted_translation(paste, False, english(en))
    assert page_warnings == []
