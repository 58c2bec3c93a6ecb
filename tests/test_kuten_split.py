"""The caption split rule and the WebVTT caption files of the caption splitter."""

import os
import re
from datetime import timedelta

import pytest
import srt
from hypothesis import HealthCheck, given, settings, strategies as st

from conftest import without_markup
from tab8 import kuten_ops as k


def S(seconds=0, us=0):
    return timedelta(seconds=seconds, microseconds=us)


T0, T1 = S(0), S(1)


def vtt_split(text, start=T0, end=T1, first=1):
    return k.split_vtt_segment({"id": "9", "start": start, "end": end, "text": text}, first)


def test_three_sentences_share_the_time_and_the_last_ends_at_the_caption_end():
    pieces, next_id = vtt_split("あ。い。う。", S(1), S(2))
    assert next_id == 4
    assert [(p["id"], p["text"]) for p in pieces] == [(1, "あ。"), (2, "い。"), (3, "う。")]
    assert [p["end"] for p in pieces] == [S(1, 333333), S(1, 666666), S(2)]
    assert [p["start"] for p in pieces] == [S(1), S(1, 333333), S(1, 666666)]
    assert list(pieces[0]) == ["id", "start", "end", "text"]
    assert k.format_vtt_time(pieces[-1]["end"]) == "0:00:02.000"


def test_closing_bracket_stays_with_its_sentence():
    pieces, _ = vtt_split("「こんにちは。」元気？")
    assert [p["text"] for p in pieces] == ["「こんにちは」。", "元気？"]
    assert pieces[0]["end"] == S(8 / 11)
    assert pieces[1]["end"] == S(1)


@pytest.mark.parametrize(
    "text, expected",
    [
        ("本当？？", ["本当？", "？"]),
        ("え？！すごい", ["え？", "！すごい"]),
        ("A!B！C?D", ["A!B！C?", "D"]),
        ("句点のない文", ["句点のない文"]),
        ("こんにちは。 元気？ ", ["こんにちは。", " 元気？"]),
        ("「はい」。次", ["「はい」。", "次"]),
        ("", []),
        (" \u3000 ", []),
    ],
)
def test_split_pieces(text, expected):
    assert [p["text"] for p in vtt_split(text)[0]] == expected


def test_shares_follow_character_counts():
    pieces, _ = vtt_split("こんにちは。 元気？ ", S(0), S(10))
    assert [p["end"] for p in pieces] == [S(6), S(10)]


def test_a_caption_without_pieces_keeps_the_counter():
    assert vtt_split("   ", first=5) == ([], 5)


@pytest.mark.parametrize("end", [S(3), S(2), S(0)])
def test_caption_without_length_gets_one_second_from_its_start(end):
    pieces, _ = vtt_split("あ。い。", S(3), end)
    assert [(p["text"], p["start"], p["end"]) for p in pieces] == [("あ。", S(3), S(3.5)), ("い。", S(3.5), S(4))]


@pytest.mark.parametrize(
    "text, expected",
    [
        ("『こんにちは。』と言った。", ["『こんにちは。』", "と言った。"]),
        ("（笑い？）そう。", ["（笑い？）", "そう。"]),
        (
            "［注。］｛括弧。｝〈山。〉《本。》【題。】〔注。〕終",
            ["［注。］", "｛括弧。｝", "〈山。〉", "《本。》", "【題。】", "〔注。〕", "終"],
        ),
        ("“Yes?” ‘no。’ (why?) [ok?]", ["“Yes?”", " ‘no。’", " (why?)", " [ok?]"]),
        ("『「はい。」』次", ["『「はい」。』", "次"]),
        ("あ。。』", ["あ。", "。』"]),
    ],
)
def test_closing_brackets_and_quotes_stay_with_the_sentence_they_close(text, expected):
    assert [p["text"] for p in vtt_split(text)[0]] == expected


def split_both_roads(folder, text):
    """The pieces of one caption on both roads: the srt items' contents, and the
    text lines of the WebVTT file that the batch road writes for a one-caption file."""
    item = srt.Subtitle(index=1, start=S(1), end=S(9), content=text)
    contents = [p.content for p in k.split_srt_segment(item, 1)[0]]
    source = os.path.join(folder, "in.vtt")
    with open(source, "w", encoding="utf-8") as f:
        f.write(f"WEBVTT\n\n1\n0:00:01.000 --> 0:00:09.000\n{text}\n")
    out = os.path.join(folder, "out.vtt")
    k.save_vtt_file(k.split_vtt_captions(k.parse_vtt_file(source)), out)
    with open(out, encoding="utf-8") as f:
        lines = [block.split("\n")[2] for block in f.read().split("\n\n")[1:-1]]
    return contents, lines


@pytest.mark.parametrize(
    "text, expected",
    [
        ("「本当？？」彼は言った。", ["「本当？", "？」", "彼は言った。"]),
        ("「まさか。。」いや", ["「まさか。", "。」", "いや"]),
        ("「え？！？」ね", ["「え？", "！？」", "ね"]),
        ("「本当？。」", ["「本当？", "。」"]),
    ],
)
def test_a_closing_bracket_after_a_run_of_marks_stays_with_the_last(tmp_path, capsys, text, expected):
    assert split_both_roads(str(tmp_path), text) == (expected, expected)


# Captions of words, split marks, other marks, brackets and spaces; a "」"
# written right before a split mark is left out: the writers put the mark
# before it, as they always have.
caption_st = (
    st.lists(
        st.sampled_from(["あ", "A", "。", "？", "?", "！", "、", "「", "」", "『", "』", "）", "”", " ", "\u3000"]),
        max_size=24,
    )
    .map("".join)
    .filter(lambda text: not re.search("」[。？?]", text))
)


@settings(
    max_examples=int(os.environ.get("KUTEN_SPLIT_EXAMPLES", "300")),
    deadline=None,
    suppress_health_check=[HealthCheck.function_scoped_fixture],
)
@given(caption_st)
def test_the_pieces_of_a_caption_rejoin_to_its_text(tmp_path, capsys, text):
    contents, lines = split_both_roads(str(tmp_path), text)
    assert "".join(contents) == text.strip()
    # The WebVTT reader and writer strip each line: the same pieces, stripped.
    assert lines == [c.strip() for c in contents]
    capsys.readouterr()


def test_split_vtt_captions_numbers_across_captions():
    caps = [
        {"id": "1", "start": S(0), "end": S(1), "text": "あ。い。"},
        {"id": "2", "start": S(1), "end": S(2), "text": ""},
        {"id": "3", "start": S(2), "end": S(3), "text": "う。え。お"},
    ]
    assert [p["id"] for p in k.split_vtt_captions(caps)] == [1, 2, 3, 4, 5]
    assert k.split_vtt_captions([]) == []


def test_srt_item_pieces_are_srt_subtitles_with_restored_brackets():
    item = srt.Subtitle(index=42, start=S(1), end=S(4), content="「はい。」\n元気？", proprietary="x")
    pieces, nxt = k.split_srt_segment(item, 7)
    assert nxt == 9
    assert all(isinstance(p, srt.Subtitle) for p in pieces)
    assert [(p.index, p.content, p.proprietary) for p in pieces] == [(7, "「はい。」", ""), (8, "\n元気？", "")]
    assert pieces[0].end == S(1) + timedelta(seconds=3 * 5 / 9) and pieces[1].end == S(4)


def test_split_errors():
    with pytest.raises(TypeError):
        k.split_vtt_segment({"text": "あ。", "start": None, "end": None}, 1)
    with pytest.raises(KeyError):
        k.split_vtt_segment({"text": "あ。"}, 1)


@pytest.mark.parametrize(
    "text, expected, written",
    [
        ("1:02:03.456", S(3723, 456000), "1:02:03.456"),
        ("01:02:03.456", S(3723, 456000), "1:02:03.456"),
        ("02:03.456", S(123, 456000), "0:02:03.456"),
        ("00:00:02.000 align:start", S(2), "0:00:02.000"),
        ("100:75:00.000", S(100 * 3600 + 75 * 60), "101:15:00.000"),
    ],
)
def test_vtt_times_read_and_written(text, expected, written):
    assert k.parse_vtt_time(text) == expected
    assert k.format_vtt_time(expected) == written


@pytest.mark.parametrize("text", ["x", " 00:01.000", "0:0:0.0", "00:00:01,000"])
def test_unreadable_vtt_time(text):
    with pytest.raises(ValueError, match="Invalid time format: "):
        k.parse_vtt_time(text)


@pytest.mark.parametrize(
    "delta, text",
    [
        (S(0), "0:00:00.000"),
        (timedelta(hours=25), "25:00:00.000"),
        (S(3725.5), "1:02:05.500"),
        (S(1.999999), "0:00:01.999"),
    ],
)
def test_format_vtt_time(delta, text):
    assert k.format_vtt_time(delta) == text


def write(path, text):
    path.write_text(text, encoding="utf-8")
    return str(path)


def test_vtt_file_header_and_note_are_dropped(tmp_path, capsys):
    path = write(
        tmp_path / "a.vtt",
        "WEBVTT\n\nNOTE made by hand\n\n1\n0:00:01.000 --> 0:00:02.000\n一行目\n二行目\n\n"
        "2\n00:00:02.000 --> 00:00:03.000 align:start\nはい\n\n\n\n3\n0:00:03.000 --> 0:00:04.000\n",
    )
    caps = k.parse_vtt_file(path)
    assert caps == [
        {"id": "1", "start": S(1), "end": S(2), "text": "一行目 二行目 "},
        {"id": "2", "start": S(2), "end": S(3), "text": "はい "},
        {"id": "3", "start": S(3), "end": S(4), "text": ""},
    ]
    assert capsys.readouterr().out == "py\n"


def test_vtt_file_of_cues_without_numbers_or_hours(tmp_path):
    path = write(
        tmp_path / "a.vtt",
        "WEBVTT\nKind: captions\n\nNOTE\nsome note\n\n00:01.000 --> 00:04.000\n"
        "2019年のこと。\n\nintro\n00:04.000-->00:05.000\nはい。\n00:05.000 --> 00:06.000\nいいえ。",
    )
    caps = k.parse_vtt_file(path)
    assert [(c["start"], c["end"], c["text"]) for c in caps] == [
        (S(1), S(4), "2019年のこと。 "),
        (S(4), S(5), "はい。 "),
        (S(5), S(6), "いいえ。 "),
    ]
    assert caps[1]["id"] == "intro"


def test_vtt_file_with_a_bad_time_raises(tmp_path):
    path = write(
        tmp_path / "a.vtt", "WEBVTT\n\n1\n0:00:01.000 --> 0:00:02.000\nA\n\n2\n0:00:0x.000 --> 0:00:03.000\nB\n"
    )
    with pytest.raises(ValueError, match="Invalid time format: 0:00:0x.000"):
        k.parse_vtt_file(path)


def test_vtt_file_reader_reads_the_header_and_every_cue_itself(tmp_path, monkeypatch):
    # The header, its metadata and the blocks before the first cue are the
    # shared reader's; the regrouping's header cut, which drops a first cue
    # across the tenth hour, is not consulted.
    from tab7 import regroup_ops

    monkeypatch.setattr(regroup_ops, "webvtt_rm", lambda lines: [])
    path = write(
        tmp_path / "a.vtt",
        "WEBVTT\r\nKind: captions\r\n\r\n1\r\n9:59:59.000 --> 10:00:01.000\r\nX\r\n\r\n"
        "2\r\n10:00:02.000 --> 10:00:03.000\r\nY\r\n",
    )
    assert k.parse_vtt_file(path) == [
        {"id": "1", "start": S(35999), "end": S(36001), "text": "X "},
        {"id": "2", "start": S(36002), "end": S(36003), "text": "Y "},
    ]


def test_save_vtt_file(tmp_path):
    path = str(tmp_path / "out.vtt")
    k.save_vtt_file([], path)
    assert open(path, encoding="utf-8").read() == "WEBVTT\n\n"
    k.save_vtt_file(
        [
            {"id": 1, "start": S(0), "end": S(1.5), "text": "「こんにちは」。"},
            {"id": 2, "start": S(1.5), "end": S(3725.5), "text": " 元気？"},
        ],
        path,
    )
    assert open(path, encoding="utf-8").read() == (
        "WEBVTT\n\n1\n0:00:00.000 --> 0:00:01.500\n「こんにちは。」\n\n2\n0:00:01.500 --> 1:02:05.500\n元気？\n\n"
    )


def test_save_vtt_file_with_a_bad_caption_writes_nothing(tmp_path):
    path = tmp_path / "out.vtt"
    with pytest.raises(TypeError):
        k.save_vtt_file(
            [{"id": 1, "start": S(0), "end": S(1), "text": "a"}, {"id": 2, "start": None, "end": S(1), "text": "b"}],
            str(path),
        )
    assert not path.exists()


@pytest.mark.parametrize(
    "text, expected",
    [
        ("<i>こんにちは。元気ですか？</i>", ["<i>こんにちは。</i>", "<i>元気ですか？</i>"]),
        ("{\\an8}こんにちは。元気ですか？", ["{\\an8}こんにちは。", "{\\an8}元気ですか？"]),
        ("<v 山田 太郎>はい。聞こえますか？</v>", ["<v 山田 太郎>はい。</v>", "<v 山田 太郎>聞こえますか？</v>"]),
        ('<font color="#ffff00">はい。</font>いいえ。', ['<font color="#ffff00">はい。</font>', "いいえ。"]),
        (
            "{\\an8}<b>「本当？」<i>うん。</i>そう</b>",
            ["{\\an8}<b>「本当」？</b>", "{\\an8}<b><i>うん。</i></b>", "{\\an8}<b>そう</b>"],
        ),
        ("<v 誰？>はい</v>", ["<v 誰？>はい</v>"]),  # a mark inside a tag cuts nothing
        ("<i></i>", []),
    ],
)
def test_markup_is_never_cut_and_each_piece_shows_as_the_caption_did(text, expected):
    pieces = vtt_split(text, S(1), S(4))[0]
    assert [p["text"] for p in pieces] == expected
    times = [(p["start"], p["end"]) for p in pieces]
    assert times == [(p["start"], p["end"]) for p in vtt_split(without_markup(text), S(1), S(4))[0]]
    item = srt.Subtitle(index=1, start=S(1), end=S(4), content=text)
    restored = [t.replace("」？", "？」") for t in expected]  # the SRT pieces have their brackets restored
    assert [(p.content, (p.start, p.end)) for p in k.split_srt_segment(item, 1)[0]] == list(
        zip(restored, times, strict=True)
    )


def test_the_tab_splits_italics_into_pieces_in_italics(tmp_root, capsys):
    source = tmp_root / "talk_ja.srt"
    source.write_text("1\n00:00:01,000 --> 00:00:04,000\n<i>こんにちは。元気ですか？</i>\n", encoding="utf-8")
    out = k.process_and_display([str(source)])
    with open(out[0], encoding="utf-8") as f:
        assert f.read() == (
            "1\n00:00:01,000 --> 00:00:02,500\n<i>こんにちは。</i>\n\n2\n00:00:02,500 --> 00:00:04,000\n<i>元気ですか？</i>\n\n"
        )


# Captions as above, with markup around parts of them: tags nested as they
# open and close, an override block at the start.
TAGS = [
    ("<i>", "</i>"),
    ("<b>", "</b>"),
    ('<font color="red">', "</font>"),
    ("<v 話者 1>", "</v>"),
    ("<c.yellow>", "</c>"),
]
marked_caption_st = st.tuples(
    st.sampled_from(["", "{\\an8}"]),
    st.recursive(
        caption_st,
        lambda inner: st.tuples(st.sampled_from(TAGS), st.lists(inner, max_size=3)).map(
            lambda t: t[0][0] + "".join(t[1]) + t[0][1]
        ),
        max_leaves=6,
    ),
).map("".join)


def balanced(text):
    depth = 0
    for m in re.finditer(r"<(/?)(i|b|font|v|c)\b[^>]*>", text):
        depth += -1 if m.group(1) else 1
        if depth < 0:
            return False
    return depth == 0


@settings(max_examples=int(os.environ.get("KUTEN_SPLIT_EXAMPLES", "300")), deadline=None)
@given(marked_caption_st.filter(lambda text: not re.search("」[。？?]", without_markup(text))))
def test_markup_changes_no_piece_text_and_no_time(text):
    def pieces(text):
        return k.split_srt_segment(srt.Subtitle(index=1, start=S(1), end=S(9), content=text), 1)[0]

    marked, plain = pieces(text), pieces(without_markup(text))
    assert "".join(without_markup(p.content) for p in marked).strip() == without_markup(text).strip()
    assert [(p.start, p.end) for p in marked] == [(p.start, p.end) for p in plain]
    assert all(without_markup(p.content).strip() and balanced(p.content) for p in marked)
