"""English subtitles and texts into subtitle workbooks and Word documents (tab5.office_ops)."""

import os
import shutil
import zipfile

import docx
import openpyxl
import pytest
import srt

from conftest import SAMPLES, each_sample, needs_samples
from tab5 import office_ops as o

SRT = "1\n00:00:01,000 --> 00:00:02,500\nHello\nworld.\n\n2\n0:00:03,000 --> 0:00:04,000\nBye.\n"
VTT = (
    "WEBVTT\n\nNOTE made by hand\n\n"
    "00:01.000 --> 00:02.000 align:start\nFirst.\n\n"
    "cue-2\n00:00:02.000 --> 00:00:03.000\nSecond\nline.\n"
)


def write(path, text, encoding="utf-8"):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(text.encode(encoding) if isinstance(text, str) else text)
    return str(path)


def sheet_rows(path):
    wb = openpyxl.load_workbook(path)
    assert wb.sheetnames == ["Subtitles"]
    return [tuple(c.value for c in row) for row in wb["Subtitles"].iter_rows()]


def run_folders(root):
    return sorted(p for p in os.listdir(root) if p.startswith("tempdir_"))


def test_srt_to_workbook(tmp_path, tmp_root):
    src = write(tmp_path / "talk.srt", SRT)
    [path] = o.process_doc_files([src])
    assert os.path.basename(path) == "talk_srt.xlsx"
    assert os.path.dirname(os.path.dirname(path)) == str(tmp_root)
    assert sheet_rows(path) == [
        ("ID", "Start", "End", "English Subtitle"),
        (1, "00:00:01,000", "00:00:02,500", "Hello world."),
        (2, "00:00:03,000", "00:00:04,000", "Bye."),
    ]
    ws = openpyxl.load_workbook(path)["Subtitles"]
    assert ws["A1"].font.bold and ws["A1"].fill.start_color.rgb.endswith("DAEEF3")
    assert ws.column_dimensions["E"].width == 90 and ws.row_dimensions[2].height == 30
    assert (ws["A2"].alignment.horizontal, ws["B2"].alignment.horizontal, ws["D2"].alignment.horizontal) == (
        "right",
        "center",
        "left",
    )


def test_wild_vtt_to_workbook(tmp_path, tmp_root):
    src = write(tmp_path / "clip.vtt", "\ufeff" + VTT.replace("\n", "\r\n"))
    [path] = o.process_doc_files(files=[src])
    assert os.path.basename(path) == "clip_vtt.xlsx"
    assert sheet_rows(path)[1:] == [
        (1, "00:00:01.000", "00:00:02.000", "First."),
        (2, "00:00:02.000", "00:00:03.000", "Second line."),
    ]


@pytest.mark.parametrize(
    "name, text, rows",
    [
        # a blank line inside a cue's text: the lines after it stay with that cue
        (
            "gap.srt",
            "1\n00:00:01,000 --> 00:00:02,000\nFirst part,\n\nsecond part.\n\n2\n00:00:03,000 --> 00:00:04,000\nNext.\n",
            [
                (1, "00:00:01,000", "00:00:02,000", "First part, second part."),
                (2, "00:00:03,000", "00:00:04,000", "Next."),
            ],
        ),
        (
            "gaps.vtt",
            "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\nA\n\n\nB\n\n2\n00:00:03.000 --> 00:00:04.000\nC\n",
            [(1, "00:00:01.000", "00:00:02.000", "A B"), (2, "00:00:03.000", "00:00:04.000", "C")],
        ),
        # the first cue right below the header, without a blank line, keeps its number
        (
            "tight.vtt",
            "WEBVTT\n7\n00:00:01.000 --> 00:00:02.000\nA\n\n8\n00:00:03.000 --> 00:00:04.000\nB\n",
            [(7, "00:00:01.000", "00:00:02.000", "A"), (8, "00:00:03.000", "00:00:04.000", "B")],
        ),
        (
            "titled.vtt",
            "WEBVTT - talk\nKind: captions\n12\n00:00:01.000 --> 00:00:02.000\nA\n",
            [(12, "00:00:01.000", "00:00:02.000", "A")],
        ),
    ],
)
def test_every_cue_line_reaches_the_workbook(tmp_path, tmp_root, name, text, rows):
    [path] = o.process_doc_files([write(tmp_path / name, text)])
    assert sheet_rows(path)[1:] == rows


@pytest.mark.parametrize(
    "name, text, lines",
    [
        ("talk_NR.txt", "One line of text. And more.", ["One line of text. And more."]),
        ("talk_R.txt", "First sentence.\nSecond one.\n", ["First sentence.", "Second one.", ""]),
        ("talk_NR.txt", "", [""]),
        ("bom_R.txt", "\ufeffA.\nB.", ["A.", "B."]),
    ],
)
def test_texts_become_one_paragraph(tmp_path, tmp_root, name, text, lines):
    [path] = o.process_doc_files([write(tmp_path / name, text)])
    stem = name[: -len("_NR.txt")] if name.endswith("_NR.txt") else name[: -len("_R.txt")]
    assert os.path.basename(path) == stem + ("_txtnr.docx" if "_NR" in name else "_txtr.docx")
    paragraphs = docx.Document(path).paragraphs
    assert len(paragraphs) == 1
    assert paragraphs[0].text.split("\n") == lines
    # line feeds are line breaks inside the paragraph
    assert len(paragraphs[0]._p.xpath(".//w:br")) == len(lines) - 1


@pytest.mark.parametrize(
    "name, output",
    [
        ("a.srt.vtt", "a.srt_vtt.xlsx"),
        ("talk_ed_NR.txt", "talk_ed_txtnr.docx"),
        ("a_NR_R.txt", "a_NR_txtr.docx"),
        ("x.srt", "x_srt.xlsx"),
    ],
)
def test_output_names(tmp_path, tmp_root, name, output):
    text = SRT if name.endswith(".srt") else VTT if name.endswith(".vtt") else "A."
    assert [os.path.basename(p) for p in o.process_doc_files([write(tmp_path / name, text)])] == [output]


def test_names_of_no_kind_are_named_on_the_page(tmp_path, tmp_root, page_warnings):
    paths = [write(tmp_path / n, SRT) for n in ("lecture.txt", "UPPER.SRT", "talk.srt", "x_nr.txt")]
    assert [os.path.basename(p) for p in o.process_doc_files(paths)] == ["talk_srt.xlsx"]
    assert page_warnings == [
        f"「{name}」は変換しませんでした。変換するのは、名前の末尾が .srt、.vtt、_NR.txt、_R.txt のファイルだけです"
        f"（大文字と小文字は区別します）。 ({name} was not converted: only files whose names end in .srt, .vtt, "
        "_NR.txt or _R.txt, in that letter case, are converted.)"
        for name in ("lecture.txt", "UPPER.SRT", "x_nr.txt")
    ]


@pytest.mark.parametrize("names", [[], ["notes.txt"], ["a.SRT"], ["x_nr.txt"], [".srt"], ["_NR.txt"], ["a.srt.bak"]])
def test_names_of_no_kind_give_nothing(tmp_path, tmp_root, names):
    paths = [write(tmp_path / n, "x") for n in names]
    assert o.process_doc_files(paths) == []
    assert run_folders(tmp_root) == []


def utf16(text):
    return len(text.encode("utf-16-le")) // 2


# Texts longer than a spreadsheet cell holds (32,767 characters), each with
# the text that joins the pieces it is cut into.
LONG = {
    # a transcript whose model stopped punctuating, regrouped into one cue
    "words": (" ".join(f"word{i}" for i in range(8000)), " "),
    "japanese": (("字幕の文はここで終わります" * 5 + "。") * 1000, ""),
    "no break": ("x" * 70000, ""),
    "astral": ("\U0001f600" * 20000, ""),  # two UTF-16 units each
}


@pytest.mark.parametrize("kind", LONG)
def test_a_text_longer_than_a_cell_goes_on_below_and_comes_back_whole(tmp_path, tmp_root, page_warnings, kind):
    text, joiner = LONG[kind]
    cues = f"1\n00:00:01,000 --> 00:10:00,000\n{text}\n\n2\n00:10:00,000 --> 00:10:01,000\nBye.\n"
    [path] = o.process_doc_files([write(tmp_path / "talk.srt", cues)])
    rows = sheet_rows(path)[1:]
    assert rows[0][:3] == (1, "00:00:01,000", "00:10:00,000") and rows[-1] == (
        2,
        "00:10:00,000",
        "00:10:01,000",
        "Bye.",
    )
    added = rows[1:-1]
    assert added and all(row[:3] == (None, None, None) for row in added)
    assert all(utf16(row[3]) <= 32767 for row in rows)
    assert joiner.join(row[3] for row in rows[:-1]) == text
    last = len(added) + 2
    [note] = page_warnings
    assert note.startswith(
        f"「talk_srt.xlsx」の2行目（3{'' if last == 3 else f'〜{last}'}行目に続けました）の文は、"
        "1つのセルに入る長さ（32,767文字）を超えるため、下に加えた行の同じ列に続けて書きました。"
    )

    # back from the translation service: the added rows join their cue
    page_warnings.clear()
    [back] = o.convert_docx_to_srttxt([path])
    subs = list(srt.parse(open(back, encoding="utf-8").read()))
    assert [(s.index, s.end.total_seconds()) for s in subs] == [(1, 600), (2, 601)]
    assert joiner.join(subs[0].content.split("\n")) == text
    assert page_warnings == []


def test_none_makes_no_folder(tmp_root):
    assert o.process_doc_files(None) == []
    assert run_folders(tmp_root) == []


def test_batch_with_archive(tmp_path, tmp_root):
    a = write(tmp_path / "talk.srt", SRT)
    b = write(tmp_path / "notes.txt", "skip me")
    c = write(tmp_path / "talk_NR.txt", "Hello world. Bye.")
    result = o.process_doc_files([a, b, c])
    folder = os.path.join(tmp_root, run_folders(tmp_root)[0])
    assert result == [
        os.path.join(folder, "talk_srt.xlsx"),
        os.path.join(folder, "talk_txtnr.docx"),
        os.path.join(folder, "converted_from_srttxt_en.zip"),
    ]
    with zipfile.ZipFile(result[2]) as z:
        infos = z.infolist()
        assert [i.filename for i in infos] == ["talk_srt.xlsx", "talk_txtnr.docx"]
        assert all(i.compress_type == zipfile.ZIP_STORED for i in infos)
        with open(result[1], "rb") as f:
            assert z.read("talk_txtnr.docx") == f.read()


def test_same_names_in_one_batch_never_overwrite(tmp_path, tmp_root):
    a = write(tmp_path / "one" / "talk.srt", SRT)
    b = write(tmp_path / "two" / "talk.srt", SRT.replace("Bye.", "Later."))
    result = o.process_doc_files([a, b])
    assert [os.path.basename(p) for p in result] == ["talk_srt.xlsx", "talk_2_srt.xlsx", "converted_from_srttxt_en.zip"]
    assert sheet_rows(result[0])[2][3] == "Bye." and sheet_rows(result[1])[2][3] == "Later."
    with zipfile.ZipFile(result[2]) as z:
        assert z.namelist() == ["talk_srt.xlsx", "talk_2_srt.xlsx"]


def test_two_calls_never_share_a_folder(tmp_path, tmp_root):
    src = write(tmp_path / "talk.srt", SRT)
    first, second = o.process_doc_files([src]), o.process_doc_files([src])
    assert os.path.dirname(first[0]) != os.path.dirname(second[0])
    assert os.path.exists(first[0]) and os.path.exists(second[0])


def test_driver_looks_its_helpers_up_on_the_module(tmp_path, tmp_root, monkeypatch):
    calls = []
    monkeypatch.setattr(o.t4, "unify_timestamps", lambda text: calls.append(text) or text.upper())
    monkeypatch.setattr(o, "create_excel_from_srt_c", lambda cues, name: (name, None, None))
    with pytest.raises(ValueError, match="too many values to unpack"):
        o.process_doc_files([write(tmp_path / "a.srt", SRT)])
    assert calls == [SRT]


NO_CUE = "「{name}」にテキストのある字幕が見つかりません。"


@pytest.mark.parametrize(
    "name, text, told",
    [
        ("empty.srt", "", NO_CUE),
        ("words.srt", "nothing here\n", NO_CUE),
        ("empty.vtt", "", NO_CUE),
        ("header.vtt", "WEBVTT\n\nNOTE only a note\n", NO_CUE),
        (
            "negative.srt",
            SRT.replace("00:00:01,000", "-00:00:01,000"),
            "「negative.srt」の2行目のタイムスタンプ「-00:00:01,000 --> 00:00:02,500」を読めません（負の時刻です）。"
            '(negative.srt, line 2: cannot read the timing "-00:00:01,000 --> 00:00:02,500": a negative time.) '
            "「negative.srt」からはワークブックを作りませんでした。その行を直してから、もう一度変換してください。"
            "(No workbook was made from negative.srt: correct the timing and convert the file again.)",
        ),
        (
            "range.vtt",
            VTT.replace("00:00:03.000", "00:00:63.000"),
            "「range.vtt」の9行目のタイムスタンプ「00:00:02.000 --> 00:00:63.000」を読めません（分か秒が60以上です）。",
        ),
    ],
)
def test_a_file_whose_cues_cannot_all_be_read_gives_no_workbook_and_is_named(
    tmp_path, tmp_root, page_warnings, name, text, told
):
    good = write(tmp_path / "good.srt", SRT)
    result = o.process_doc_files([write(tmp_path / name, text), good])
    assert [os.path.basename(p) for p in result] == ["good_srt.xlsx"]  # the batch goes on, without an archive
    [message] = page_warnings
    assert message.startswith(told.format(name=name))


@pytest.mark.parametrize(
    "name, text, told",
    [
        (
            "talk.srt",
            "Subtitles by someone\n\n" + SRT,
            "「talk.srt」の1行目「Subtitles by someone」はどの字幕にも入らないため、ワークブックに入れていません。"
            '必要なら字幕の行に書き足してください。 (talk.srt: line 1: "Subtitles by someone" belongs to no cue and '
            "is not in the workbook; add it to a cue's text where needed.)",
        ),
        (
            "talk.vtt",
            "WEBVTT\n\nA line of its own\n\nand another\n\n" + VTT[len("WEBVTT\n\n") :],
            "「talk.vtt」の3行目「A line of its own」、5行目「and another」はどの字幕にも入らないため、"
            "ワークブックに入れていません。必要なら字幕の行に書き足してください。 (talk.vtt: line 3: "
            '"A line of its own", line 5: "and another" belong to no cue and are not in the workbook; add them to a '
            "cue's text where needed.)",
        ),
    ],
)
def test_lines_in_no_cue_are_named_by_line(tmp_path, tmp_root, page_warnings, name, text, told):
    [path] = o.process_doc_files([write(tmp_path / name, text)])
    assert len(sheet_rows(path)) == 3
    assert page_warnings == [told]


def test_text_after_an_end_time_is_kept(tmp_path, tmp_root, page_warnings):
    text = "1\n0:00:01,000 --> 0:00:02,500 Hello\nworld.\n\n2\n00:00:03,000 --> 00:00:04,000 Bye.\n"
    [path] = o.process_doc_files([write(tmp_path / "talk.srt", text)])
    assert sheet_rows(path)[1:] == [
        (1, "00:00:01,000", "00:00:02,500", "Hello world."),
        (2, "00:00:03,000", "00:00:04,000", "Bye."),
    ]
    assert page_warnings == []


@pytest.mark.parametrize(
    "name, text, rows",
    [
        # an en dash arrow, as word processors make it: a timing, not text of the cue above
        (
            "dash.srt",
            SRT.replace("0:00:03,000 --> 0:00:04,000", "00:00:03,000 \u2013> 00:00:04,000"),
            [(1, "00:00:01,000", "00:00:02,500", "Hello world."), (2, "00:00:03,000", "00:00:04,000", "Bye.")],
        ),
        (
            "dash.vtt",
            "WEBVTT\n\n1\n00:00:01.000 \u2014> 00:00:02.000\nA\n\n2\n00:00:02.000 --> 00:00:03.000\nB\n",
            [(1, "00:00:01.000", "00:00:02.000", "A"), (2, "00:00:02.000", "00:00:03.000", "B")],
        ),
        # blank-padded numbers: numbers, not text of the cue above
        (
            "padded.srt",
            SRT.replace("\n2\n", "\n2  \n").replace("1\n00", " 1 \n00"),
            [(1, "00:00:01,000", "00:00:02,500", "Hello world."), (2, "00:00:03,000", "00:00:04,000", "Bye.")],
        ),
    ],
)
def test_damaged_timings_and_numbers_are_read(tmp_path, tmp_root, page_warnings, name, text, rows):
    [path] = o.process_doc_files([write(tmp_path / name, text)])
    assert sheet_rows(path)[1:] == rows
    assert page_warnings == []


def test_create_excel_from_srt_c(tmp_root):
    cues = [{"ID": 1, "Start": "00:00:01.000", "End": "00:00:02.000", "Text": "Hi."}]
    path, df = o.create_excel_from_srt_c(cues, "bare_vtt.xlsx")
    assert os.path.dirname(os.path.dirname(path)) == str(tmp_root) and path.endswith("bare_vtt.xlsx")
    assert list(df.columns) == ["ID", "Start", "End", "English Subtitle"]
    assert sheet_rows(path)[1] == (1, "00:00:01.000", "00:00:02.000", "Hi.")

    target = os.path.join(str(tmp_root), "given", "full_srt.xlsx")
    os.makedirs(os.path.dirname(target))
    folders = run_folders(tmp_root)
    assert o.create_excel_from_srt_c(cues, target)[0] == target
    assert run_folders(tmp_root) == folders  # a full path needs no run folder

    with pytest.raises(KeyError):
        o.create_excel_from_srt_c([{"ID": 1, "Start": "x", "End": "y"}], "k.xlsx")
    assert run_folders(tmp_root) == folders


@pytest.mark.parametrize("name", each_sample())
def test_sample_files_convert_or_fail_cleanly(tmp_path, tmp_root, capsys, name):
    src = os.path.join(SAMPLES, name)
    local = tmp_path / ("in" + os.path.splitext(name)[1])
    shutil.copyfile(src, local)
    try:
        result = o.process_doc_files([str(local)])
    except UnicodeDecodeError:
        return  # files in other encodings are refused with a clear error
    if not result:  # no cue, or one whose times cannot be read: named on the page
        assert "「in" in capsys.readouterr().out
        return
    [path] = result
    rows = sheet_rows(path)[1:]
    sep = "," if name.endswith(".srt") else "."
    for number, start, end, text in rows:
        assert isinstance(number, int) and (text is None or isinstance(text, str))  # "" is an empty cell
        for t in (start, end):
            assert t[-4] == sep and t.count(":") == 2, t


@needs_samples
def test_sample_cues_are_all_read(tmp_path, tmp_root):
    name = "1c7_vtt-test-file_2. No Index Number, download using youtube-dl.vtt"
    local = tmp_path / "in.vtt"
    shutil.copyfile(os.path.join(SAMPLES, name), local)
    text = local.read_text(encoding="utf-8")
    [path] = o.process_doc_files([str(local)])
    assert len(sheet_rows(path)) - 1 == text.count("-->")


def test_one_path_is_a_batch_of_one(tmp_path, tmp_root):
    assert [os.path.basename(p) for p in o.process_doc_files(write(tmp_path / "t_R.txt", "A."))] == ["t_txtr.docx"]


@pytest.mark.parametrize(
    "call",
    [
        # (a surrogate that escapes a byte, such as U+DC80, is a name open() takes)
        lambda root: o.process_doc_files([os.path.join(root, "a\ud800b.srt")]),
        lambda root: o.process_doc_files([os.path.join(root, "a\ud800b_NR.txt")]),
        lambda root: o.create_excel_from_srt_c([], "a\ud800_srt.xlsx"),
    ],
)
def test_lone_surrogates_raise_a_unicode_error(tmp_root, call):
    with pytest.raises(UnicodeEncodeError):
        call(str(tmp_root))


def test_a_file_that_is_not_utf8_is_named_and_the_rest_are_converted(tmp_path, tmp_root, page_warnings):
    good = write(tmp_path / "a.srt", "1\n00:00:01,000 --> 00:00:02,000\nHello.\n")
    latin = tmp_path / "b.srt"
    latin.write_bytes("1\n00:00:01,000 --> 00:00:02,000\nCafé.\n".encode("latin-1"))
    text = write(tmp_path / "c_R.txt", "One.\nTwo.\n")
    result = o.process_doc_files([good, str(latin), text])
    assert [os.path.basename(p) for p in result] == ["a_srt.xlsx", "c_txtr.docx", "converted_from_srttxt_en.zip"]
    [told] = page_warnings
    assert told.startswith("「b.srt」はUTF-8のテキストではないため読めません。UTF-8で保存し直してください。")
    assert str(tmp_path) not in told
