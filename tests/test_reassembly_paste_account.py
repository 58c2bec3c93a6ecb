"""Pasted translations in the shapes machine translation and browser copies
give, and the account the paste roads give of them: every text line of a paste
stands in a written cue or is named, with its line number, in the warning."""

import contextlib
import io
import os
import re

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

import standin_files
from tab7 import regroup_ops as r

HEADER = "WEBVTT\n\n"


def cues(text):
    """The cues of a repaired text as (number, timing, text) triples."""
    text = text.removeprefix(HEADER).strip("\n")
    return [tuple(g.split("\n")) for g in text.split("\n\n")] if text else []


def srt(*triples):
    return [(str(n), f"00:00:{a:02d},000 --> 00:00:{b:02d},000", t) for n, a, b, t in triples]


def vtt(*triples, hours="0"):
    return [(str(n), f"{hours}:00:{a:02d}.000 --> {hours}:00:{b:02d}.000", t) for n, a, b, t in triples]


@pytest.mark.parametrize(
    "pasted, expected",
    [
        # digits ending a text stay the text's; the next cue number is the word right before the timing
        (
            "1 00:00:01,000 --> 00:00:02,000 価格は500 2 00:00:02,000 --> 00:00:03,000 在庫は12 3 "
            "00:00:03,000 --> 00:00:04,000 以上。",
            srt((1, 1, 2, "価格は500"), (2, 2, 3, "在庫は12"), (3, 3, 4, "以上。")),
        ),
        # no cue numbers at all: each timing starts a cue, numbered by its place
        (
            "00:00:01,000 --> 00:00:02,000 価格は500 00:00:02,000 --> 00:00:03,000 Hello world "
            "00:00:03,000 --> 00:00:04,000 以上。",
            srt((1, 1, 2, "価格は500"), (2, 2, 3, "Hello world"), (3, 3, 4, "以上。")),
        ),
        # a number that does not continue the cue numbers is the text's
        (
            "1\n00:00:01,000 --> 00:00:02,000\nin 2019\n00:00:02,000 --> 00:00:03,000\n次。\n",
            srt((1, 1, 2, "in 2019"), (2, 2, 3, "次。")),
        ),
    ],
    ids=["numbered", "without-numbers", "lost-number"],
)
def test_one_line_pastes_keep_each_text_in_its_cue(pasted, expected):
    assert cues(r.correct_srt_format_from_text(pasted)) == expected


@pytest.mark.parametrize(
    "start, end, expected",
    [
        ("0:00:01,000", "0:00:02,000", (1000, 2000)),  # one-digit hours
        ("00:00:01,5", "00:00:02,25", (1500, 2250)),  # one and two millisecond digits
        ("00:00:01。500", "00:00:02．500", (1500, 2500)),  # "。" and "．" before the milliseconds
        ("00:00:01.500", "00:00:02.500", (1500, 2500)),  # the other format's separator
        ("00:00:01", "00:00:02", (1000, 2000)),  # no milliseconds at all
        ("00:00:01500", "00:00:02 500", (1500, 2500)),  # the mark before the milliseconds lost
    ],
)
@pytest.mark.parametrize("kind", ["srt", "vtt"])
def test_unambiguous_timing_forms_are_read(kind, start, end, expected):
    if kind == "vtt":
        start, end = (t.replace(",", ".").replace("。", ".") for t in (start, end))
        if start == "00:00:01.500":
            start, end = "00:00:01,500", "00:00:02,500"  # a comma-timed cue in a WebVTT paste
    pasted = f"1\n{start} --> {end}\nこんにちは。\n\n2\n00:00:03,000 --> 00:00:04,000\n次。\n"
    fix = r.correct_vtt_format_from_text if kind == "vtt" else r.correct_srt_format_from_text
    got = cues(fix(pasted))
    sep = "." if kind == "vtt" else ","
    clock = "{}:{:02d}:{:02d}" + sep + "{:03d}"

    def write(ms):
        h = "0" if kind == "vtt" and not start.startswith("00") else "00"
        return clock.format(h, ms // 60000, ms // 1000 % 60, ms % 1000)

    assert got[0] == ("1", f"{write(expected[0])} --> {write(expected[1])}", "こんにちは。")
    assert got[1][2] == "次。"


@pytest.mark.parametrize(
    "pasted, expected",
    [
        # a timing that cannot be read: its cue keeps its text, with times from its neighbours
        (
            "1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n00:00:0l,000 --> 00:0O:03,000\nB\n\n"
            "3\n00:00:04,000 --> 00:00:05,000\nC\n",
            srt((1, 1, 2, "A"), (2, 2, 4, "B"), (3, 4, 5, "C")),
        ),
        # the same on the first cue: its text is not lost
        (
            "1\n00:00:0l,000 --> 00:00:02,000\nA\n\n2\n00:00:02,000 --> 00:00:03,000\nB\n",
            srt((1, 0, 2, "A"), (2, 2, 3, "B")),
        ),
        # a timing line the translator dropped: the cue number still starts the cue
        (
            "1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\nB\n\n3\n00:00:04,000 --> 00:00:05,000\nC\n",
            srt((1, 1, 2, "A"), (2, 2, 4, "B"), (3, 4, 5, "C")),
        ),
    ],
    ids=["unreadable", "unreadable-first", "dropped"],
)
def test_a_cue_whose_times_cannot_be_read_keeps_a_cue_of_its_own(pasted, expected):
    assert cues(r.correct_srt_format_from_text(pasted)) == expected


@pytest.mark.parametrize(
    "pasted",
    [
        # cue settings after the end time, NOTE and STYLE blocks, a header with metadata
        "WEBVTT - Kind: captions\nLanguage: ja\n\nNOTE 翻訳メモ\n二行目のメモ\n\nSTYLE\n::cue { color: red }\n\n"
        "1\n0:00:01.000 --> 0:00:02.000 align:start line:0\nA\n\nNOTE 途中のメモ\n\n"
        "2\n0:00:02.000 --> 0:00:03.000 position:10% size:50%\nB\n",
        # text cue identifiers, mixed hour widths
        "WEBVTT\n\nintro\n0:00:01.000 --> 0:00:02.000\nA\n\nsecond-cue\n00:00:02.000 --> 00:00:03.000\nB\n",
        # a WebVTT paste on one line
        "WEBVTT 1 0:00:01.000 --> 0:00:02.000 align:start A 2 0:00:02.000 --> 0:00:03.000 B",
    ],
    ids=["settings-and-blocks", "identifiers", "one-line"],
)
def test_webvtt_structure_is_no_cue_text(pasted):
    assert cues(r.correct_vtt_format_from_text(pasted)) == vtt((1, 1, 2, "A"), (2, 2, 3, "B"))


def run(road, pasted, vtt_kind):
    """The road's result (or its error) and what it printed."""
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        try:
            result = road(pasted, vtt_kind)
        except ValueError as e:
            result = e
    return result, out.getvalue()


ROADS = {
    "regroup_ops.pasted_translation": r.pasted_translation,
    "standin_files.pasted_subtitles": standin_files.pasted_subtitles,
}


@pytest.mark.parametrize("road", ROADS.values(), ids=ROADS.keys())
def test_the_paste_roads_name_each_text_line_no_cue_holds(road):
    pasted = (
        "以下が翻訳です：\n\n"  # line 1: a translator's note before the cues
        "1\n00:00:01,000 --> 00:00:02,000\nこんにちは。\n\n"
        "2\n00:00:02,000 --> 00:00:03,000\n元気？\n"
    )
    written, printed = run(road, pasted, False)
    assert cues(written) == srt((1, 1, 2, "こんにちは。"), (2, 2, 3, "元気？"))
    assert printed.startswith("貼り付けたテキストの1行が字幕に入っていません: 1行目「以下が翻訳です：」")
    assert '(1 line of the pasted text is in no subtitle: line 1: "以下が翻訳です："' in printed
    # a paste whose every line stands in a cue gets no message
    written, printed = run(road, pasted.split("\n\n", 1)[1], False)
    assert printed == "" and len(cues(written)) == 2


@pytest.mark.parametrize("road", ROADS.values(), ids=ROADS.keys())
def test_the_paste_roads_name_the_cues_whose_times_were_taken_from_their_neighbours(road):
    pasted = "1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n00:00:0l,000 --> 00:00:04,000\nB\n"
    written, printed = run(road, pasted, False)
    assert cues(written) == srt((1, 1, 2, "A"), (2, 2, 4, "B"))
    assert printed.startswith("時刻の読めない字幕があり、前後の字幕の時刻で補いました: 6行目「B」。")
    assert '(The times of 1 cue could not be read and were taken from the cues around them: line 6: "B"' in printed


def test_a_pasted_cue_left_out_for_its_times_is_named_in_japanese_first():
    pasted = "1\t00:00:01,000\t00:00:02,000\tこんにちは。\n2\t00:00:0x,000\t00:00:03,000\tだめ。\n"
    written, printed = run(r.pasted_translation, pasted, False)
    assert cues(written) == srt((1, 1, 2, "こんにちは。"))
    assert printed.startswith(
        "貼り付けた字幕 2 は時刻「00:00:0x,000 --> 00:00:03,000」が読めないため、書き出していません（文「だめ。」）。"
        "時刻を直してから貼り付け直してください。 (Dropping the pasted cue 2, its times cannot be read: "
        "00:00:0x,000 --> 00:00:03,000 だめ。. Mend its times and paste again.)\n"
    )


def test_the_translate_button_names_the_lines_its_file_does_not_hold(tmp_path, monkeypatch, capsys):
    monkeypatch.setattr("tempfile.tempdir", str(tmp_path))
    regrouped = tmp_path / "clip_ed.srt"
    regrouped.write_text("1\n00:00:01,000 --> 00:00:02,000\nHello.\n", encoding="utf-8")
    pasted = "Sure! Here it is.\n\n1\n00:00:01,000 --> 00:00:02,000\nこんにちは。\n"
    ja, _, _ = r.vtt_translate("clip.srt", pasted, str(regrouped))
    assert open(ja, encoding="utf-8").read() == "1\n00:00:01,000 --> 00:00:02,000\nこんにちは。\n"
    assert "1行目「Sure! Here it is.」" in capsys.readouterr().out


# ------------------------------------------------------------------ the rule, generated

WORDS = st.text(alphabet="あいうえおかきくけこさしすせそABCDEFGHxyz", min_size=1, max_size=6)
# Numbers that end a text are never a cue number of the generated pastes (at most 8 cues).
ENDINGS = st.sampled_from(["", "。", "？"]) | st.builds(
    "{}{}".format, st.sampled_from(["", " "]), st.integers(10, 5000)
)
TEXT = st.builds(lambda words, ending: " ".join(words) + ending, st.lists(WORDS, min_size=1, max_size=3), ENDINGS)
# How a cue's timing reaches the paste.
TIMINGS = [
    "plain",
    "one-digit-hour",
    "short-ms",
    "short-ms2",
    "maru",
    "zenkaku-point",
    "other-separator",
    "two-digit-hour",
    "settings",
    "unreadable",
    "dropped",
]


def clock(ms, form, vtt_kind):
    h, m, s, f = ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000
    sep = "." if vtt_kind else ","
    if form == "other-separator":
        sep = "," if vtt_kind else "."
    hours = f"{h}" if (vtt_kind and form != "two-digit-hour") or form == "one-digit-hour" else f"{h:02d}"
    if form == "short-ms":
        return f"{hours}:{m:02d}:{s:02d}{sep}{f // 100}"
    if form == "short-ms2":
        return f"{hours}:{m:02d}:{s:02d}{sep}{f // 10:02d}"
    if form == "maru":
        sep = "。"
    if form == "zenkaku-point":
        sep = "．"
    return f"{hours}:{m:02d}:{s:02d}{sep}{f:03d}"


@st.composite
def pastes(draw):
    """A paste with the damage of the issue, and the texts it holds (with the preamble, if any)."""
    vtt_kind = draw(st.booleans())
    one_line = draw(st.booleans())
    n = draw(st.integers(1, 8))
    texts = [draw(TEXT) for _ in range(n)]
    numbered = draw(st.booleans())
    lines = []
    if vtt_kind and draw(st.booleans()):
        lines += ["WEBVTT" if one_line else "WEBVTT - Kind: captions\nLanguage: ja\n"]
    preamble = draw(st.sampled_from(["", "翻訳結果です", "Here is the translation"])) if not one_line else ""
    if preamble:
        lines.append(preamble + "\n")
    t = 1000
    for k, text in enumerate(texts, 1):
        form = draw(st.sampled_from(TIMINGS if not one_line else TIMINGS[:10]))
        if k == 1 and form == "dropped":
            form = "plain"
        start, end = t, t + draw(st.sampled_from([500, 1000, 2500]))
        t = end
        if form == "unreadable":
            timing = f"{clock(start, 'plain', vtt_kind)[:-5]}O{clock(start, 'plain', vtt_kind)[-4:]} --> " + clock(
                end, "plain", vtt_kind
            )
        else:
            timing = f"{clock(start, form, vtt_kind)} --> {clock(end, form, vtt_kind)}"
        if form == "settings" and vtt_kind:
            timing += " align:start line:0"  # (SRT has no cue settings)
        number = str(k) if numbered or form == "dropped" else ""
        if vtt_kind and not one_line and not numbered and form != "dropped" and draw(st.booleans()):
            number = f"cue-{k}"  # a text identifier
        if one_line:
            lines.append(" ".join(p for p in (number, timing, text) if p))
        else:
            block = [number] if number else []
            block += [timing] if form != "dropped" else []
            lines.append("\n".join(block + [text]) + "\n")
            if vtt_kind and draw(st.integers(0, 4)) == 0:
                lines.append("NOTE 翻訳メモ\nメモの二行目\n")
    paste = (" " if one_line else "\n").join(lines)
    return paste, vtt_kind, texts + ([preamble] if preamble else [])


def normalised(text):
    return " ".join(text.split())


STRUCTURE = re.compile(r"-->|align:|line:0|NOTE|WEBVTT|メモ|cue-\d")


@pytest.mark.parametrize("road", ROADS.values(), ids=ROADS.keys())
@settings(
    max_examples=int(os.environ.get("PASTE_ACCOUNT_EXAMPLES", "400")),
    deadline=None,
    suppress_health_check=[HealthCheck.too_slow],
)
@given(case=pastes())
def test_no_pasted_text_is_missing_from_both_the_file_and_the_warning(road, case):
    paste, vtt_kind, texts = case
    written, printed = run(road, paste, vtt_kind)
    assert not isinstance(written, ValueError), (paste, written)
    # What is written can be played: every line has the role the writers give it.
    reading = r._read_subtitles(written, "vtt" if vtt_kind else "srt", "strict")
    assert not [role for role in reading["roles"] if role[0] in ("stray", "identifier", "block") or role[1]], written
    assert all(c["end_ms"] > c["start_ms"] for c in reading["cues"]), written
    got = cues(written)
    # Structure is never cue text.
    for *_, text in got:
        assert not STRUCTURE.search(text), (paste, text)
    lines = {normalised(text) for _, _, text in got}
    missing = [t for t in texts if normalised(t) not in lines]
    printed = "".join(line for line in printed.splitlines() if line.startswith("貼り付けたテキスト"))
    for k, text in enumerate(missing):
        if k < 10:
            assert f"「{normalised(text)[:40]}" in printed, (paste, written, printed)
    if len(missing) > 10:
        assert f"ほか{len(missing) - 10}件" in printed
