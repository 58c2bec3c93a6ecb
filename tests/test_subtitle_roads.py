"""One table of subtitle files × the roads that read them.

Every road that takes a subtitle file from the user reads it through the one
shared reader, so for each shape of file the cues the roads read agree: the
same times and texts. A road's cues are read back from what it writes (a
subtitle file, a workbook, cue triples); where a road's own rule makes a
difference (the caption split shows a cue without length for a second), the
table names it. A shape no road can take (an empty file, a header alone, a
time that cannot be read) is refused by every road with a message on the page,
never answered with empty files.
"""

import os

import openpyxl
import pytest

from tab3 import pairsheet_ops
from tab4 import transassist_ops
from tab5 import office_ops
from tab7 import regroup_ops
from tab8 import kuten_ops

CUES = [(1000, 2500, "Hello world."), (3000, 4500, "1984 was a year."), (5600, 7250, "It started to rain.")]


def srt(*timings, numbers=("1", "2", "3"), end="\n", eol="\n", texts=None):
    blocks = []
    for number, timing, text in zip(numbers, timings, texts or [c[2] for c in CUES], strict=True):
        blocks.append(eol.join(([number] if number is not None else []) + [timing] + text.split("\n")))
    return (eol + eol).join(blocks) + end


T_SRT = ("00:00:01,000 --> 00:00:02,500", "00:00:03,000 --> 00:00:04,500", "00:00:05,600 --> 00:00:07,250")
T_VTT = ("00:00:01.000 --> 00:00:02.500", "00:00:03.000 --> 00:00:04.500", "00:00:05.600 --> 00:00:07.250")
TEXTS_2L = ["Hello\nworld.", "1984\nwas a year.", "It started\nto rain."]

H8 = 12345678 * 3600 * 1000  # eight-digit hours
LAST = "999999999:59:59,999"  # the latest time a subtitle file holds
MAX_MS = 3599999999999999

# name: (format, file text, the cues it holds); None for a file no road can take.
SHAPES = {
    "canonical srt": ("srt", srt(*T_SRT), CUES),
    "canonical vtt": ("vtt", "WEBVTT\n\n" + srt(*T_VTT), CUES),
    "two text lines": ("srt", srt(*T_SRT, texts=TEXTS_2L), CUES),
    "byte-order mark": ("srt", "\ufeff" + srt(*T_SRT), CUES),
    "CRLF": ("srt", srt(*T_SRT, eol="\r\n", end="\r\n"), CUES),
    "CR": ("vtt", "WEBVTT\r\r" + srt(*T_VTT, eol="\r", end="\r"), CUES),
    "no final line end": ("srt", srt(*T_SRT, end=""), CUES),
    "one-digit hours": (
        "srt",
        srt("0:00:01,000 --> 0:00:02,500", "0:00:03,000 --> 0:00:04,500", "0:00:05,600 --> 0:00:07,250", end=""),
        CUES,
    ),
    "no hours": (
        "vtt",
        "WEBVTT\n\n" + srt("00:01.000 --> 00:02.500", "00:03.000 --> 00:04.500", "00:05.600 --> 00:07.250"),
        CUES,
    ),
    "no hours, srt": (
        "srt",
        srt("00:01,000 --> 00:02,500", "00:03,000 --> 00:04,500", "00:05,600 --> 00:07,250"),
        CUES,
    ),
    "short fractions": (
        "srt",
        srt("00:00:01,0 --> 00:00:02,5", "00:00:03,00 --> 00:00:04,50", "00:00:05,6 --> 00:00:07,25"),
        CUES,
    ),
    "dash arrows": (
        "srt",
        srt("00:00:01,000 --> 00:00:02,500", "00:00:03,000 \u2014> 00:00:04,500", "00:00:05,600 \u2013> 00:00:07,250"),
        CUES,
    ),
    "blank-padded numbers": ("srt", srt(*T_SRT, numbers=("1 ", "2  ", " 3")), CUES),
    "identifiers and settings": (
        "vtt",
        "WEBVTT\n\n"
        + srt(
            "00:00:01.000 --> 00:00:02.500 align:start",
            "00:00:03.000 --> 00:00:04.500 position:10%",
            "00:00:05.600 --> 00:00:07.250",
            numbers=("intro", "2", None),
        ),
        CUES,
    ),
    "notes and styles": (
        "vtt",
        "WEBVTT - Kind: captions\nLanguage: en\n\nSTYLE\n::cue { color: red }\n\nNOTE a note\n\n"
        + srt(*T_VTT, numbers=(None, None, None)),
        CUES,
    ),
    "mixed hour widths": (
        "vtt",
        "WEBVTT\n\n"
        + srt("9:59:59.000 --> 10:00:01.000", "10:00:03.000 --> 10:00:04.500", "10:00:05.600 --> 10:00:07.250"),
        [(35999000, 36001000, CUES[0][2]), (36003000, 36004500, CUES[1][2]), (36005600, 36007250, CUES[2][2])],
    ),
    "markup characters": (
        "vtt",
        "WEBVTT\n\n" + srt(*T_VTT, texts=["x &lt; 10 &amp; y.", "<i>Quiet</i> now.", CUES[2][2]]),
        [(1000, 2500, "x &lt; 10 &amp; y."), (3000, 4500, "<i>Quiet</i> now."), CUES[2]],
    ),
    "zero length": (
        "srt",
        srt("00:00:01,000 --> 00:00:01,000", T_SRT[1], T_SRT[2]),
        [(1000, 1000, CUES[0][2]), CUES[1], CUES[2]],
    ),
    "start after end": (
        "srt",
        srt("00:00:02,500 --> 00:00:01,000", T_SRT[1], T_SRT[2]),
        [(2500, 1000, CUES[0][2]), CUES[1], CUES[2]],
    ),
    "eight-digit hours": (
        "srt",
        srt(*(t.replace("00:00:", "12345678:00:") for t in T_SRT)),
        [(s + H8, e + H8, t) for s, e, t in CUES],
    ),
    # The latest time a subtitle file holds: a cue there has no room for its second.
    "last millisecond": (
        "srt",
        srt(*(f"{LAST} --> {LAST}",) * 3),
        [(MAX_MS, MAX_MS, t) for _, _, t in CUES],
    ),
    # An arrow in a text line is text on every road (WebVTT writes it escaped, "--&gt;").
    "arrow in a text line": (
        "srt",
        srt(*T_SRT, texts=[CUES[0][2], "So A --> B.", CUES[2][2]]),
        [CUES[0], (3000, 4500, "So A --> B."), CUES[2]],
    ),
    "arrow in a text line, vtt": (
        "vtt",
        "WEBVTT\n\n" + srt(*T_VTT, texts=[CUES[0][2], "So A --> B.", CUES[2][2]]),
        [CUES[0], (3000, 4500, "So A --> B."), CUES[2]],
    ),
    "empty file": ("srt", "", None),
    "empty vtt": ("vtt", "", None),
    "header alone": ("vtt", "WEBVTT\n\n", None),
    "negative time": ("srt", srt("-00:00:01,000 --> 00:00:02,500", T_SRT[1], T_SRT[2]), None),
    "huge hours": ("srt", srt("99999999999999999999:00:01,000 --> 00:00:02,500", T_SRT[1], T_SRT[2]), None),
}


class Refused(Exception):
    """The road refused the file with a message the page shows."""


def strict_cues(path):
    """The cues of a file a road wrote, read strictly (it must pass the writers' check)."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    fmt = "vtt" if path.endswith(".vtt") else "srt"
    reading = regroup_ops._read_subtitles(text, fmt, "strict")
    bad = [role for role in reading["roles"] if role[0] in ("stray", "identifier", "block") or role[1]]
    assert not bad, (path, text)
    return [(c["start_ms"], c["end_ms"], " ".join(c["text"].split("\n"))) for c in reading["cues"]]


def clock_ms(text):
    reading = regroup_ops._read_timing(f"{text} --> {text}", "vtt" if "." in text else "srt", "upload")
    assert reading and reading["start_ms"] is not None, text
    return reading["start_ms"]


def call(fn, *args):
    try:
        return fn(*args)
    except (ValueError, UnicodeDecodeError) as e:
        raise Refused(str(e)) from e


# ------------------------------------------------------------------ the roads


def regroup_upload(path, fmt, warnings):
    _, files, subtitles, _ = call(regroup_ops.process_file, path)
    return strict_cues(subtitles)


def reassembly_reader(path, fmt, warnings):
    with open(path, encoding="utf-8", newline=None) as f:
        lines = f.readlines()
    if fmt == "vtt":
        lines = regroup_ops.webvtt_rm(lines)
    triples = regroup_ops.parse_segments(lines)
    if not triples:
        raise Refused("no cue")
    ms = lambda t: None if t is None else round(t * 1000)  # noqa: E731
    return [(ms(s), ms(e), " ".join(t.split())) for t, s, e in triples]


def workbook_cues(book):
    sheet = openpyxl.load_workbook(book).active
    rows = list(sheet.iter_rows(min_row=2, values_only=True))
    return [(clock_ms(r[1]), clock_ms(r[2]), " ".join(str(r[3]).split())) for r in rows]


def pair_workbook(path, fmt, warnings):
    book, _ = call(pairsheet_ops.create_excel_from_srt, path, None, "")
    if book is None or warnings:
        raise Refused(" ".join(warnings))
    return workbook_cues(book)


def help_tab_upload(path, fmt, warnings):
    _, made, _ = call(transassist_ops.display_file_content, path)
    if not made:
        raise Refused(" ".join(warnings))
    return workbook_cues(made[0])


def office_forward(path, fmt, warnings):
    made = call(office_ops.process_doc_files, [path])
    if not made:
        raise Refused(" ".join(warnings))
    return workbook_cues(made[0])


def caption_split(path, fmt, warnings):
    made = call(kuten_ops.process_files, [path])
    if not made:
        raise Refused(" ".join(warnings))
    return strict_cues(made[0])


def pasted(path, fmt, warnings):
    with open(path, encoding="utf-8", newline="") as f:
        text = f.read()
    written = call(regroup_ops.pasted_translation, text, fmt == "vtt")
    folder = os.path.dirname(path)
    out = os.path.join(folder, "pasted." + fmt)
    with open(out, "w", encoding="utf-8") as f:
        f.write(written)
    return strict_cues(out)


def revival(path, fmt, warnings):
    import Jsons.json_revive as json_revive

    made = call(json_revive.run_spacy, [], [path])
    if not made:
        raise Refused(" ".join(warnings))
    return strict_cues(next(p for p in made if p.endswith(".srt")))


ROADS = {
    "regroup upload": regroup_upload,
    "reassembly reader": reassembly_reader,
    "pair workbook": pair_workbook,
    "help tab upload": help_tab_upload,
    "office forward": office_forward,
    "caption split": caption_split,
    "paste": pasted,
    "revival": revival,
}

# (road, shape): the cues that road gives instead, and why.
DIFFERENCES = {
    # Writers show a cue without length for a second (players never show it otherwise), up to the next
    # cue's start at the latest (3000 here).
    ("regroup upload", "zero length"): [(1000, 2000, CUES[0][2]), CUES[1], CUES[2]],
    ("regroup upload", "start after end"): [(2500, 3000, CUES[0][2]), CUES[1], CUES[2]],
    ("caption split", "zero length"): [(1000, 2000, CUES[0][2]), CUES[1], CUES[2]],
    ("caption split", "start after end"): [(2500, 3000, CUES[0][2]), CUES[1], CUES[2]],
    ("paste", "zero length"): [(1000, 2000, CUES[0][2]), CUES[1], CUES[2]],
    ("paste", "start after end"): [(2500, 3000, CUES[0][2]), CUES[1], CUES[2]],
    ("revival", "zero length"): [(1000, 2000, CUES[0][2]), CUES[1], CUES[2]],
    ("revival", "start after end"): [(2500, 3000, CUES[0][2]), CUES[1], CUES[2]],
    # A pasted cue is never dropped for its times: the side that cannot be read is guessed (from the cues
    # around it, or the English cue of its number where that is known), and the page is told.
    ("paste", "negative time"): [(0, 2500, CUES[0][2]), CUES[1], CUES[2]],
    ("paste", "huge hours"): [(0, 2500, CUES[0][2]), CUES[1], CUES[2]],
    # A cue at the latest time a subtitle file holds cannot last its second within it: the roads that write
    # a subtitle file refuse it (naming the cue and the range) rather than write a time no reader takes.
    ("regroup upload", "last millisecond"): None,
    ("caption split", "last millisecond"): None,
    ("paste", "last millisecond"): None,
    ("revival", "last millisecond"): None,
    # WebVTT writes the arrow escaped; the regrouping cannot tell a text line with an arrow from a damaged
    # timing line (whose text would go beside the wrong cue), and refuses it, naming it as a text line.
    ("caption split", "arrow in a text line, vtt"): [CUES[0], (3000, 4500, "So A --&gt; B."), CUES[2]],
    ("paste", "arrow in a text line, vtt"): [CUES[0], (3000, 4500, "So A --&gt; B."), CUES[2]],
    ("regroup upload", "arrow in a text line"): None,
    ("regroup upload", "arrow in a text line, vtt"): None,
    # The cue triples keep a cue whose timing cannot be read, without times (the workbook then names it).
    ("reassembly reader", "negative time"): [(None, None, CUES[0][2]), CUES[1], CUES[2]],
    ("reassembly reader", "huge hours"): [(None, None, CUES[0][2]), CUES[1], CUES[2]],
}


# The roads that take one format only.
ONE_FORMAT = {"revival": "srt"}  # the revival reads the SRT files of transcriptions


@pytest.mark.parametrize(
    "road, shape",
    [
        (road, shape)
        for road in sorted(ROADS)
        for shape in sorted(SHAPES)
        if ONE_FORMAT.get(road, SHAPES[shape][0]) == SHAPES[shape][0]
    ],
)
def test_every_road_reads_every_shape_alike(road, shape, tmp_path, tmp_root, page_warnings, monkeypatch):
    monkeypatch.chdir(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    fmt, text, cues = SHAPES[shape]
    name = "talk_ja." + fmt if road == "caption split" else "talk." + fmt
    path = tmp_path / name
    path.write_bytes(text.encode("utf-8"))
    expected = DIFFERENCES.get((road, shape), cues)
    if expected is None:
        with pytest.raises(Refused) as refused:
            ROADS[road](str(path), fmt, page_warnings)
        assert str(refused.value).strip(), "refused without a word"
        if shape.startswith("arrow in a text line"):
            assert f"「{path.name}」の" in str(refused.value)  # the file and its line named
            assert "行目は「-->」を含むテキストの行です" in str(refused.value)
            assert 'a text line that holds "-->"' in str(refused.value)
        if shape == "last millisecond":  # the reader's own wording of the range, Japanese first
            assert "時間の桁が多すぎます（9桁まで）" in str(refused.value)
            assert str(refused.value).index("9桁") < str(refused.value).index("hours of more than nine digits")
        return
    assert ROADS[road](str(path), fmt, page_warnings) == expected


@pytest.mark.parametrize("start", [2**63 - 1, 10**16, MAX_MS])
def test_the_writer_refuses_a_time_past_the_range(start):
    cue = {"number": "1", "start_ms": start, "end_ms": start, "text": "A"}
    with pytest.raises(ValueError, match="時間の桁が多すぎます（9桁まで）") as refused:
        regroup_ops._write_subtitles([cue], "srt", source="a.srt")
    assert str(refused.value).startswith("「a.srt」の字幕 #1")


@pytest.mark.parametrize("text", ["One. Two.", "First one. Then the second, a longer one. And a third!"])
def test_the_regrouping_ends_a_cues_last_piece_at_the_cues_end_as_read(text, tmp_path, tmp_root, monkeypatch):
    # the last second a file holds: the pieces' shares added up round past the end the cue was read with
    monkeypatch.chdir(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    path = tmp_path / "talk.srt"
    path.write_text(f"1\n999999999:59:58,999 --> {LAST}\n{text}\n", encoding="utf-8")
    cues = regroup_upload(str(path), "srt", [])
    assert len(cues) == text.count(".") + text.count("!")  # a cue a sentence
    assert cues[0][0] == MAX_MS - 1000 and cues[-1][1] == MAX_MS


def test_the_writer_offers_no_file_that_fails_the_check():
    cue = {"number": "1", "start_ms": 0, "end_ms": 1000, "text": "A"}
    with pytest.raises(ValueError, match="検査に通らない") as refused:
        regroup_ops._write_subtitles([cue], "vtt", header="WEBVTT\n\nNOTE a note", source="a.vtt")
    assert "3行目" in str(refused.value) and "line 3: a NOTE, STYLE or REGION block" in str(refused.value)


@pytest.mark.parametrize("road", sorted(set(ROADS) - {"paste", "reassembly reader"}))  # (those read no upload)
@pytest.mark.parametrize("encoding", ["utf-16-le", "utf-16-be", "nul"])
def test_every_road_names_text_that_is_not_utf8(road, encoding, tmp_path, tmp_root, page_warnings, monkeypatch):
    # UTF-16 without a byte-order mark is valid UTF-8 with NULs between the letters
    monkeypatch.chdir(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    name = "talk_ja.srt" if road == "caption split" else "talk.srt"
    text = SHAPES["canonical srt"][1]
    data = text.replace("Hello", "Hel\0lo").encode("utf-8") if encoding == "nul" else text.encode(encoding)
    (tmp_path / name).write_bytes(data)
    with pytest.raises(Refused) as refused:
        ROADS[road](str(tmp_path / name), "srt", page_warnings)
    assert str(refused.value).strip().startswith(f"「{name}」はUTF-8のテキストではないため読めません。"), str(
        refused.value
    )
