"""Translated workbooks and Word documents back into Japanese SRT, WebVTT and texts (tab5.office_ops)."""

import os
import zipfile

import docx
import openpyxl
import pandas as pd
import pytest
import srt

from tab5 import office_ops as o

TITLES = ("ID", "Start", "End", "English Subtitle")


def workbook(path, rows, titles=TITLES, extra_sheet=False):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Subtitles"
    if titles:
        ws.append(list(titles))
    for row in rows:
        ws.append(list(row))
    if extra_sheet:
        wb.create_sheet("Other").append(["9", "x", "y", "z"])
    path.parent.mkdir(parents=True, exist_ok=True)
    wb.save(path)
    return str(path)


def document(path, paragraphs):
    d = docx.Document()
    for p in paragraphs:
        d.add_paragraph(p)
    path.parent.mkdir(parents=True, exist_ok=True)
    d.save(path)
    return str(path)


def read(path):
    with open(path, encoding="utf-8", newline="") as f:
        return f.read()


def run_folders(root):
    return sorted(p for p in os.listdir(root) if p.startswith("tempdir_"))


# ------------------------------------------------------------ workbook to subtitles


def test_worked_example_srt_and_vtt(tmp_path):
    src = workbook(tmp_path / "w.xlsx", [(3, "00:00:01.200", "00:00:02,000 ", "Hi")])
    out = str(tmp_path / "out.srt")
    assert o.excel_to_srt(src, out) == out
    assert read(out) == "3\n00:00:01,200 --> 00:00:02,000\nHi\n\n"
    out_vtt = tmp_path / "out.vtt"
    assert o.excel_to_vtt(excel_path=src, output_vtt_path=out_vtt) is out_vtt  # the object passed in
    assert read(out_vtt) == "WEBVTT\n\n3\n00:00:01.200 --> 00:00:02.000\nHi\n\n"


@pytest.mark.parametrize("titles", [TITLES, None])
def test_sheet_without_rows(tmp_path, titles):
    # no cue to write: no empty file, and the workbook is named
    src = workbook(tmp_path / "w.xlsx", [], titles=titles)
    for convert, out in ((o.excel_to_srt, "a.srt"), (o.excel_to_vtt, "a.vtt")):
        with pytest.raises(ValueError, match=r"^「w\.xlsx」.*\(No sheet of w\.xlsx has a row"):
            convert(src, str(tmp_path / out))
    assert os.listdir(tmp_path) == ["w.xlsx"]


@pytest.mark.parametrize(
    "row, block",
    [
        (("7", "00.00.01.000", "00:00:02.000", "A"), "7\n00:00:01,000 --> 00:00:02,000\nA\n\n"),
        (("007", "00:00:01,000", "00:00:02,000", "A"), "7\n00:00:01,000 --> 00:00:02,000\nA\n\n"),
        ((" 7 ", "00:00:01,000", "00:00:02,000", "A"), "7\n00:00:01,000 --> 00:00:02,000\nA\n\n"),
        ((1, "00:00:01,000", "00:00:02,000", "   "), "1\n00:00:01,000 --> 00:00:02,000\n\n"),
        (
            (1, "00:00:01,000", "00:00:02,000", "\u3000こんにちは\nさようなら\u3000"),
            "1\n00:00:01,000 --> 00:00:02,000\nこんにちは\nさようなら\n\n",
        ),
        # an empty line inside a text would end the block there
        ((1, "00:00:01,000", "00:00:02,000", "上\r\n\r\n下"), "1\n00:00:01,000 --> 00:00:02,000\n上\n下\n\n"),
        (("12\ufeff", "00:00:\u200b01,000", "00:00:02,000", "a\u200db"), "12\n00:00:01,000 --> 00:00:02,000\nab\n\n"),
        # an empty text cell is an empty text, not "nan"
        ((1, "00:00:01,000", "00:00:02,000", None), "1\n00:00:01,000 --> 00:00:02,000\n\n"),
    ],
)
def test_srt_blocks(tmp_path, row, block):
    src = workbook(tmp_path / "w.xlsx", [row])
    assert read(o.excel_to_srt(src, str(tmp_path / "o.srt"))) == block


@pytest.mark.parametrize("blank", [(None, None, None, None), (" ", None, "\u3000", "\n")])
def test_blank_rows_are_skipped(tmp_path, blank):
    # the blank row turns the number column into floats: 1.0, NaN, 2.0
    rows = [blank, (1, "00:00:01,000", "00:00:02,000", "a"), blank, blank, (2, "00:00:02,000", "00:00:03,000", "b")]
    text = read(o.excel_to_srt(workbook(tmp_path / "w.xlsx", rows), str(tmp_path / "o.srt")))
    assert text == "1\n00:00:01,000 --> 00:00:02,000\na\n\n2\n00:00:02,000 --> 00:00:03,000\nb\n\n"


def test_numbers_come_from_the_cells(tmp_path):
    rows = [
        (1, "0:00:01.000", "0:00:02.000", "a"),
        (1, "0:00:02.000", "0:00:03.000", "b"),
        (5, "0:00:03.000", "0:00:04.000", "c"),
    ]
    text = read(o.excel_to_vtt(workbook(tmp_path / "w.xlsx", rows), str(tmp_path / "o.vtt")))
    # (the times in the one form every writer gives them, hours of two digits)
    assert text == (
        "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\na\n\n1\n00:00:02.000 --> 00:00:03.000\nb\n\n"
        "5\n00:00:03.000 --> 00:00:04.000\nc\n\n"
    )


def test_pair_workbook_and_other_titles(tmp_path):
    src = workbook(
        tmp_path / "w.xlsx",
        [(1, "00:00:01,000", "00:00:02,000", "訳文。", "こんにちは。")],
        titles=("番号", "開始", "終了", "英語", "日本語"),
        extra_sheet=True,
    )
    assert read(o.excel_to_srt(src, str(tmp_path / "o.srt"))) == "1\n00:00:01,000 --> 00:00:02,000\n訳文。\n\n"


# texts that pandas would take for missing values, and texts of spreadsheet errors
# (openpyxl stores "#N/A" as an error cell)
LOOKS_MISSING = ["NA", "N/A", "NaN", "nan", "None", "null", "NULL", "#N/A", "<NA>", "-nan", "n/a", "#VALUE!", "", "1.0"]


@pytest.mark.parametrize("kind, sep", [("srt", ","), ("vtt", ".")])
def test_every_text_comes_back_as_the_cell_holds_it(tmp_path, tmp_root, kind, sep):
    rows = [(i, f"00:00:{i:02d},000", f"00:00:{i:02d},500", t) for i, t in enumerate(LOOKS_MISSING, 1)]
    [out] = o.convert_docx_to_srttxt([workbook(tmp_path / f"talk_{kind}.xlsx", rows)])
    # (WebVTT text escaped; an empty text is no text line)
    shown = [t.replace("<", "&lt;").replace(">", "&gt;") if kind == "vtt" else t for t in LOOKS_MISSING]
    blocks = [
        f"{i}\n00:00:{i:02d}{sep}000 --> 00:00:{i:02d}{sep}500\n{t}{chr(10) if t else ''}\n"
        for i, t in enumerate(shown, 1)
    ]
    assert read(out) == ("WEBVTT\n\n" if kind == "vtt" else "") + "".join(blocks)


A = (1, "00:00:01,000", "00:00:02,000", "一つ目。")
B = (2, "00:00:03,000", "00:00:04,000", "二つ目。")
BLOCK_A = "1\n00:00:01,000 --> 00:00:02,000\n一つ目。\n\n"
BLOCK_B = "2\n00:00:03,000 --> 00:00:04,000\n二つ目。\n\n"


@pytest.mark.parametrize(
    "rows, text, warning",
    [
        # added without a number: a cue numbered after the one above
        (
            [A, (None, "00:00:02,000", "00:00:03,000", "追加。"), B],
            BLOCK_A + "2\n00:00:02,000 --> 00:00:03,000\n追加。\n\n" + BLOCK_B,
            None,
        ),
        (
            [(None, "00:00:00,500", "00:00:01,000", "最初。"), A],
            "1\n00:00:00,500 --> 00:00:01,000\n最初。\n\n" + BLOCK_A,
            None,
        ),
        # added without a number and times: a further line of the cue above
        (
            [A, (None, None, None, "続き。"), B],
            "1\n00:00:01,000 --> 00:00:02,000\n一つ目。\n続き。\n\n" + BLOCK_B,
            None,
        ),
        ([A, (None, "", " ", "NA"), (None, None, None, "#N/A"), B], BLOCK_A[:-2] + "\nNA\n#N/A\n\n" + BLOCK_B, None),
        # times typed in full-width marks, with blanks, "、" or periods
        (
            [
                ("１", "０１：０２：０３，４５６", "01 : 02 : 04 、 000", "x"),
                (2, "01.02.05.000", "01：02：06．000", "y"),
            ],
            "1\n01:02:03,456 --> 01:02:04,000\nx\n\n2\n01:02:05,000 --> 01:02:06,000\ny\n\n",
            None,
        ),
        # a number that is none: the cue is kept, numbered after the one above
        (
            [A, ("7a", "00:00:03,000", "00:00:04,000", "二つ目。")],
            BLOCK_A + BLOCK_B,
            (
                "3行目の字幕番号「7a」は整数ではないため、字幕 2 として書きました",
                'row 3 holds no whole number as its cue number ("7a"); it is written as cue 2',
            ),
        ),
        (
            [A, (1.5, "00:00:03,000", "00:00:04,000", "二つ目。")],
            BLOCK_A + BLOCK_B,
            ("3行目の字幕番号「1.5」", "row 3 holds no whole number"),
        ),
        (
            [A, (-3, "00:00:03,000", "00:00:04,000", "二つ目。")],
            BLOCK_A + BLOCK_B,
            ("3行目の字幕番号「-3」は整数ではないため、字幕 2 として書きました", "row 3 holds no whole number"),
        ),
        # rows that cannot be used are named; the others are written
        (
            [A, (5, None, "00:00:03,000", "消えた。"), B],
            BLOCK_A + BLOCK_B,
            (
                "3行目には開始時刻がないため、文「消えた。」を字幕に入れていません",
                'row 3 has no start time, its text "消えた。" is left out',
            ),
        ),
        (
            [A, (5, "00:00:02,000", "soon", "x"), B],
            BLOCK_A + BLOCK_B,
            (
                "3行目の終了時刻「soon」が読めないため、文「x」を字幕に入れていません",
                'row 3 has no readable end time ("soon"), its text "x" is left out',
            ),
        ),
        (
            [A, (5, None, None, "x"), B],
            BLOCK_A + BLOCK_B,
            (
                "3行目（字幕「5」）には時刻がないため、文「x」を字幕に入れていません",
                'row 3 (cue "5") has no times, its text "x" is left out',
            ),
        ),
        (
            [(None, None, None, "前置き"), A],
            BLOCK_A,
            (
                "2行目には時刻がなく、上に字幕もないため、文「前置き」を字幕に入れていません",
                'row 2 has text but no times and no cue above it, its text "前置き" is left out',
            ),
        ),
    ],
)
def test_added_and_faulty_rows(tmp_path, tmp_root, capsys, rows, text, warning):
    [out] = o.convert_docx_to_srttxt([workbook(tmp_path / "talk_srt.xlsx", rows)])
    assert read(out) == text
    printed = capsys.readouterr().out
    if warning is None:
        assert printed == ""
    else:
        # Japanese first, English after
        ja, en = warning
        assert printed.startswith("「talk_srt.xlsx」に、そのままでは使えない行がありました: " + ja)
        assert "。その行を確かめてください。 (rows of talk_srt.xlsx that could not be used as they are: " in printed
        assert en in printed.split(" (rows of ", 1)[1]


@pytest.mark.parametrize(
    "rows, error, match",
    [
        (
            [(1, None, "00:00:02,000", "a"), (None, None, None, None), (2, "x", "00:00:03,000", "b")],
            ValueError,
            "row 4 has no readable start",
        ),
        ([(1, "00:00:01,000", "00:00:02,000")], IndexError, "4"),
    ],
)
def test_a_sheet_without_a_usable_cue_leaves_no_file(tmp_path, rows, error, match):
    src = workbook(tmp_path / "w.xlsx", rows, titles=TITLES[: len(rows[0])])
    with pytest.raises(error, match=match):
        o.excel_to_srt(src, str(tmp_path / "o.srt"))
    assert os.listdir(tmp_path) == ["w.xlsx"]


def test_unreadable_workbook_and_folder(tmp_path):
    with pytest.raises(FileNotFoundError):
        o.excel_to_srt(str(tmp_path / "missing.xlsx"), str(tmp_path / "o.srt"))
    src = workbook(tmp_path / "w.xlsx", [(1, "00:00:01,000", "00:00:02,000", "a")])
    with pytest.raises(OSError):
        o.excel_to_srt(src, str(tmp_path / "no" / "such" / "o.srt"))


def test_clean_excel_data_in_place():
    df = pd.DataFrame({"ID": [1, 2], "Start": ["a\u200b", None], "x": [1.5, float("nan")]})
    assert o.clean_excel_data(df) is df
    assert df.to_dict("list") == {"ID": ["1", "2"], "Start": ["a", ""], "x": ["1.5", ""]}
    dup = pd.DataFrame([["\ufeff1", "\u200c2"]], columns=["c", "c"])
    assert o.clean_excel_data(dup).values.tolist() == [["1", "2"]]


def test_clean_excel_data_uses_the_module_cleaner(monkeypatch):
    monkeypatch.setattr(o, "remove_special_characters", lambda text: "<" + text + ">")
    assert o.clean_excel_data(pd.DataFrame({"a": [1, "b"]}))["a"].tolist() == ["<1>", "<b>"]


# ------------------------------------------------------------ the back-conversion driver

SRT_ROWS = [(1, "00:00:01,000", "00:00:02,000", "こんにちは。"), (2, "00:00:02,000", "00:00:03,000", "さようなら。")]


@pytest.mark.parametrize(
    "upload, output",
    [
        ("talk_srt.xlsx", "talk_ja.srt"),
        ("talk_srt 1.xlsx", "talk_ja.srt"),
        ("talk_srt (1).xlsx", "talk_ja.srt"),
        ("talk_vtt.xlsx", "talk_ja.vtt"),
        ("talk_vtt 1.xlsx", "talk_ja.vtt"),
        ("talk_txtnr.docx", "talk_NR_ja.txt"),
        ("talk_txtnr 1.docx", "talk_NR_ja.txt"),
        ("talk_txtr.docx", "talk_R_ja.txt"),
        ("talk_txtr 1.docx", "talk_R_ja.txt"),
        ("my_srt_talk_srt.xlsx", "my_srt_talk_ja.srt"),  # only the marker that ends the name is replaced
        ("talk_srt.docx.xlsx", None),
    ],
)
def test_output_names(tmp_path, tmp_root, upload, output, capsys):
    path = tmp_path / upload
    src = document(path, ["こんにちは。"]) if "_txt" in upload else workbook(path, SRT_ROWS)
    result = o.convert_docx_to_srttxt([src])
    if output is None:
        assert result == [] and "Skipping file with unrecognized pattern: talk_srt.docx\n" in capsys.readouterr().out
        return
    [folder] = run_folders(tmp_root)
    assert result == [os.path.join(tmp_root, folder, output)]


@pytest.mark.parametrize("stem", ["talk_srt 2", "talk_SRT", "talk_srt_x", "talk_srt (2)", "notes", "talk_srt1"])
def test_unrecognised_names_are_skipped(tmp_path, tmp_root, capsys, stem):
    src = workbook(tmp_path / (stem + ".xlsx"), SRT_ROWS)
    assert o.convert_docx_to_srttxt(docx_files=[src]) == []
    assert capsys.readouterr().out.endswith(f") Skipping file with unrecognized pattern: {stem}\n")
    assert run_folders(tmp_root) == []


@pytest.mark.parametrize(
    "value, told",
    [
        # the page's empty upload: the press is answered with a warning
        (
            None,
            "ファイルがアップロードされていません。翻訳したWord（.docx）またはExcel（.xlsx）ファイルをアップロードしてください。"
            "(No file uploaded: upload the translated Word (.docx) or Excel (.xlsx) files.)\n",
        ),
        ([], ""),
    ],
)
def test_nothing_uploaded(tmp_root, capsys, value, told):
    assert o.convert_docx_to_srttxt(value) == []
    assert capsys.readouterr().out == told and run_folders(tmp_root) == []


def test_word_paragraphs_become_lines(tmp_path, tmp_root, capsys):
    a = document(tmp_path / "a_txtr.docx", ["A", "", "B"])
    b = document(tmp_path / "b_txtnr.docx", ["A", "", "B"])
    ra, rb, archive = o.convert_docx_to_srttxt([a, b])
    assert read(ra) == read(rb) == "A\n\nB"
    assert os.path.basename(archive) == "converted_from_docx_ja.zip"
    # a document without text gives no (empty) file; it is named
    for paragraphs in ([], ["", " \u3000"]):
        assert o.convert_docx_to_srttxt([document(tmp_path / "c_txtnr.docx", paragraphs)]) == []
        assert capsys.readouterr().out == (
            "An error occurred while processing c_txtnr.docx: 「c_txtnr.docx」には文章がありません。"
            "このファイルからはテキストを作りませんでした。 (c_txtnr.docx holds no text, so no text file was made from it.)\n"
        )


def test_batch_with_skip_failure_and_archive(tmp_path, tmp_root, capsys):
    good_srt = workbook(tmp_path / "talk_srt.xlsx", SRT_ROWS)
    wrong_reader = workbook(tmp_path / "mixed_txtr.xlsx", SRT_ROWS)  # a workbook bearing a text marker
    notes = document(tmp_path / "notes.docx", ["x"])
    good_txt = document(tmp_path / "talk_txtr.docx", ["一文目。", "二文目。"])
    result = o.convert_docx_to_srttxt([good_srt, wrong_reader, notes, good_txt])
    [folder] = run_folders(tmp_root)
    folder = os.path.join(tmp_root, folder)
    assert result == [
        os.path.join(folder, "talk_ja.srt"),
        os.path.join(folder, "talk_R_ja.txt"),
        os.path.join(folder, "converted_from_docx_ja.zip"),
    ]
    out = capsys.readouterr().out.splitlines()
    assert out[0].startswith("An error occurred while processing mixed_txtr.xlsx: ")
    [skipped] = out[1:]
    assert skipped.startswith("「notes.docx」は名前の末尾から何のファイルか分からないため、変換しませんでした。")
    assert skipped.endswith(" Skipping file with unrecognized pattern: notes")
    assert sorted(os.listdir(folder)) == ["converted_from_docx_ja.zip", "talk_R_ja.txt", "talk_ja.srt"]
    with zipfile.ZipFile(result[2]) as z:
        infos = z.infolist()
        assert [i.filename for i in infos] == ["talk_ja.srt", "talk_R_ja.txt"]
        assert all(i.compress_type == zipfile.ZIP_STORED for i in infos)
        assert z.read("talk_R_ja.txt").decode("utf-8") == "一文目。\n二文目。"
    subs = list(srt.parse(read(result[0])))
    assert [(s.index, s.content) for s in subs] == [(1, "こんにちは。"), (2, "さようなら。")]


def test_what_the_back_conversion_leaves_out_is_shown_on_the_page(tmp_path, tmp_root, page_warnings):
    notes = workbook(tmp_path / "notes.xlsx", SRT_ROWS)
    wrong = document(tmp_path / "bad_srt.docx", ["x"])
    partly = workbook(tmp_path / "talk_srt.xlsx", [A, (None, "00:00:02,000", None, "半端。"), B])
    [out] = o.convert_docx_to_srttxt([notes, wrong, partly])
    assert read(out) == BLOCK_A + BLOCK_B
    skipped, failed, rows = page_warnings
    assert skipped.startswith("「notes.xlsx」は") and skipped.endswith("Skipping file with unrecognized pattern: notes")
    assert failed.startswith("An error occurred while processing bad_srt.docx: ")
    assert (
        rows == "「talk_srt.xlsx」に、そのままでは使えない行がありました: "
        "3行目には終了時刻がないため、文「半端。」を字幕に入れていません。その行を確かめてください。 "
        '(rows of talk_srt.xlsx that could not be used as they are: row 3 has no end time, its text "半端。" is left out)'
    )


def test_one_success_gives_no_archive(tmp_path, tmp_root, capsys):
    bad = document(tmp_path / "bad_srt.docx", ["x"])  # a document bearing a subtitle marker
    good = workbook(tmp_path / "talk_vtt.xlsx", SRT_ROWS)
    result = o.convert_docx_to_srttxt([bad, good])
    assert [os.path.basename(p) for p in result] == ["talk_ja.vtt"]
    assert read(result[0]).startswith("WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\n")
    assert "An error occurred while processing bad_srt.docx: " in capsys.readouterr().out


def test_copies_never_overwrite_each_other(tmp_path, tmp_root):
    a = workbook(tmp_path / "talk_srt.xlsx", SRT_ROWS)
    b = workbook(tmp_path / "talk_srt 1.xlsx", [(1, "00:00:05,000", "00:00:06,000", "別の訳。")])
    result = o.convert_docx_to_srttxt([a, b])
    assert [os.path.basename(p) for p in result] == ["talk_ja.srt", "talk_2_ja.srt", "converted_from_docx_ja.zip"]
    assert "別の訳。" in read(result[1]) and "別の訳。" not in read(result[0])
    with zipfile.ZipFile(result[2]) as z:
        assert z.namelist() == ["talk_ja.srt", "talk_2_ja.srt"]


def test_line_breaks_in_the_name_are_removed(tmp_path, tmp_root, capsys):
    src = workbook(tmp_path / "ta\rlk_srt.xlsx", SRT_ROWS)
    [path] = o.convert_docx_to_srttxt([src])
    assert os.path.basename(path) == "talk_ja.srt"
    bad = document(tmp_path / "x\ny_srt.docx", ["x"])
    assert o.convert_docx_to_srttxt([bad]) == []
    assert "An error occurred while processing x\ny_srt.docx: " in capsys.readouterr().out


def test_driver_uses_the_module_converters(tmp_path, tmp_root, monkeypatch):
    monkeypatch.setattr(o, "excel_to_srt", lambda src, out: "/elsewhere/given.srt")
    assert o.convert_docx_to_srttxt([workbook(tmp_path / "t_srt.xlsx", SRT_ROWS)]) == ["/elsewhere/given.srt"]


def test_round_trip_through_translation(tmp_path, tmp_root):
    english = tmp_path / "lecture.srt"
    english.write_text(
        "1\n00:00:01,000 --> 00:00:03,000\nGood morning.\n\n"
        "2\n00:00:03,500 --> 00:00:05,000\nLet us begin\ntoday's class.\n",
        encoding="utf-8",
    )
    nr = tmp_path / "lecture_NR.txt"
    nr.write_text("Good morning. Let us begin today's class.", encoding="utf-8")
    xlsx, docx_path, _ = o.process_doc_files([str(english), str(nr)])

    # what a translation service gives back: the fourth column translated, the name kept
    wb = openpyxl.load_workbook(xlsx)
    ws = wb["Subtitles"]
    ws["D2"], ws["D3"] = "おはようございます。", "今日の授業を始めましょう。"
    translated = tmp_path / "back" / os.path.basename(xlsx)
    translated.parent.mkdir()
    wb.save(translated)
    d = docx.Document(docx_path)
    d.paragraphs[0].text = "おはようございます。今日の授業を始めましょう。"
    translated_doc = str(tmp_path / "back" / os.path.basename(docx_path))
    d.save(translated_doc)

    ja_srt, ja_nr, archive = o.convert_docx_to_srttxt([str(translated), translated_doc])
    assert os.path.basename(ja_srt) == "lecture_ja.srt" and os.path.basename(ja_nr) == "lecture_NR_ja.txt"
    assert read(ja_srt) == (
        "1\n00:00:01,000 --> 00:00:03,000\nおはようございます。\n\n"
        "2\n00:00:03,500 --> 00:00:05,000\n今日の授業を始めましょう。\n\n"
    )
    assert read(ja_nr) == "おはようございます。今日の授業を始めましょう。"
    with zipfile.ZipFile(archive) as z:
        assert z.namelist() == ["lecture_ja.srt", "lecture_NR_ja.txt"]


def test_clears():
    assert o.clear_inputs() == (None, None)
    assert o.clear_both() == (None, None)
    with pytest.raises(TypeError):
        o.clear_inputs(None)


def test_one_path_and_keyboard_interrupt(tmp_path, tmp_root, monkeypatch):
    src = workbook(tmp_path / "t_srt.xlsx", SRT_ROWS)
    assert [os.path.basename(p) for p in o.convert_docx_to_srttxt(src)] == ["t_ja.srt"]

    def interrupted(src, out):
        raise KeyboardInterrupt

    monkeypatch.setattr(o, "excel_to_srt", interrupted)
    with pytest.raises(KeyboardInterrupt):
        o.convert_docx_to_srttxt([src])


def test_a_path_with_a_lone_surrogate_is_reported_and_the_batch_goes_on(tmp_path, tmp_root, capsys):
    good = workbook(tmp_path / "talk_srt.xlsx", SRT_ROWS)
    result = o.convert_docx_to_srttxt([str(tmp_path / "a\udc80_srt.xlsx"), good])
    assert [os.path.basename(p) for p in result] == ["talk_ja.srt"]
    out = capsys.readouterr().out
    assert out.startswith("An error occurred while processing a\\udc80_srt.xlsx: ")


def test_an_error_text_with_a_lone_surrogate_is_reported(tmp_path, tmp_root, monkeypatch, capsys):
    def failing(src, out):
        raise ValueError("bad \ud800 cell")

    monkeypatch.setattr(o, "excel_to_srt", failing)
    assert o.convert_docx_to_srttxt([workbook(tmp_path / "t_srt.xlsx", SRT_ROWS)]) == []
    assert capsys.readouterr().out == "An error occurred while processing t_srt.xlsx: bad \\ud800 cell\n"


# ------------------------------------------------------------ the file written passes the subtitle check


def strict_reading(text, kind):
    """The cues of a written file read strictly; the file must pass the writers' check."""
    from tab7 import regroup_ops

    reading = regroup_ops._read_subtitles(text, kind, "strict")
    faults = [role for role in reading["roles"] if role[0] in ("stray", "identifier", "block") or role[1]]
    assert not faults, text
    assert all(c["end_ms"] > c["start_ms"] for c in reading["cues"]), text
    return reading["cues"]


@pytest.mark.parametrize("kind, sep", [("srt", ","), ("vtt", ".")])
@pytest.mark.parametrize(
    "start, end, shown, told",
    [
        (
            "00:00:02,500",
            "00:00:01,000",
            "00:00:02{sep}500 --> 00:00:03{sep}500",
            (
                "3行目の字幕は終了時刻（00:00:01{sep}000）が開始時刻（00:00:02{sep}500）より前のため、"
                "終了を開始の1秒後（00:00:03{sep}500）にしました",
                "row 3: its end (00:00:01{sep}000) is before its start (00:00:02{sep}500), so the cue has no length; "
                "it ends 1 s after its start (00:00:03{sep}500)",
            ),
        ),
        (
            "00:00:02,500",
            "00:00:02.500",
            "00:00:02{sep}500 --> 00:00:03{sep}500",
            (
                "3行目の字幕は終了時刻（00:00:02{sep}500）が開始時刻（00:00:02{sep}500）と同じで長さがないため",
                "row 3: its end",
            ),
        ),
    ],
)
def test_a_cue_without_length_is_repaired_and_named(
    tmp_path, tmp_root, page_warnings, kind, sep, start, end, shown, told
):
    rows = [A, (2, start, end, "二つ目。"), (3, "00:00:05,000", "00:00:06,000", "三つ目。")]
    [out] = o.convert_docx_to_srttxt([workbook(tmp_path / f"talk_{kind}.xlsx", rows)])
    text = read(out)
    assert f"2\n{shown.format(sep=sep)}\n二つ目。\n" in text
    assert len(strict_reading(text, kind)) == 3
    [message] = page_warnings
    ja, en = (t.format(sep=sep) for t in told)
    assert message.startswith(f"「talk_{kind}.xlsx」に、そのままでは使えない行がありました: {ja}")
    assert en in message.split(" (rows of ", 1)[1]


MARKUP = ["2 < 3 なので、5 > 4 です。", "A --> B の順。", "<i>斜体</i>と &amp; と & と <b>太字", "x<y>z"]


def test_webvtt_text_is_escaped_and_every_text_is_kept(tmp_path, tmp_root, page_warnings):
    rows = [(i, f"00:00:{i:02d},000", f"00:00:{i:02d},500", t) for i, t in enumerate(MARKUP, 1)]
    [out] = o.convert_docx_to_srttxt([workbook(tmp_path / "talk_vtt.xlsx", rows)])
    text = read(out)
    assert "2 &lt; 3 なので、5 &gt; 4 です。" in text and "A --&gt; B の順。" in text
    assert "<i>斜体</i>と &amp; と &amp; と <b>太字" in text and "x&lt;y&gt;z" in text  # tags the format defines stay
    cues = strict_reading(text, "vtt")
    unescaped = [c["text"].replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&") for c in cues]
    assert unescaped == [t.replace("&amp;", "&") for t in MARKUP]
    assert page_warnings == []  # nothing is reported missing because it was escaped
    # an SRT file holds the texts as they are
    [out] = o.convert_docx_to_srttxt([workbook(tmp_path / "talk_srt.xlsx", rows)])
    assert [c["text"] for c in strict_reading(read(out), "srt")] == MARKUP


@pytest.mark.parametrize(
    "cell",
    ["00:61:00,000", "00:00:75,000", "-00:00:01,000", "99999999999999999999:00:01,000", "00:00:01:000"],
)
def test_a_time_that_cannot_be_read_is_named_never_copied(tmp_path, tmp_root, page_warnings, cell):
    rows = [A, (2, cell, "00:00:04,000", "読めない。"), B]
    [out] = o.convert_docx_to_srttxt([workbook(tmp_path / "talk_srt.xlsx", rows)])
    assert read(out) == BLOCK_A + BLOCK_B
    [message] = page_warnings
    assert f'row 3 has no readable start time ("{cell}"), its text "読めない。" is left out' in message


@pytest.mark.parametrize("kind", ["srt", "vtt"])
@pytest.mark.parametrize(
    "cell",
    [
        "00:00:05,000 --> 00:00:06,000",
        "まず\n7\n00:00:05.000 --> 00:00:06.000\n次に",
        "NOTE 訳注",
    ],
)
def test_a_file_is_written_only_when_it_passes_the_check(tmp_path, tmp_root, page_warnings, kind, cell):
    rows = [A, (2, "00:00:03,000", "00:00:04,000", cell)]
    result = o.convert_docx_to_srttxt([workbook(tmp_path / f"talk_{kind}.xlsx", rows)])
    if result:
        assert len(strict_reading(read(result[0]), kind)) == 2
    else:
        assert any(
            m.startswith(f"An error occurred while processing talk_{kind}.xlsx: 「talk_{kind}.xlsx」")
            for m in page_warnings
        )
