"""The page's own handlers, called directly: upload folder and file list, clears,
visibility, the bilingual-workbook button and the licence view."""

import io
import os
import stat

import openpyxl
import pandas as pd
import pytest

import ui_builder

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EMPTY_TABLE = pd.DataFrame({"1": [""], "2": [""], "3": [""]}).to_html(index=False)

SRT_EN = "1\n00:00:01,000 --> 00:00:03,000\nHello there.\n\n2\n00:00:03,500 --> 00:00:05,000\nHow are you?\n\n"
SRT_JA = "1\n00:00:01,000 --> 00:00:03,000\nこんにちは。\n\n2\n00:00:03,500 --> 00:00:05,000\n元気ですか？\n\n"
VTT_JA = "WEBVTT\n\n00:00:01.000 --> 00:00:03.000\nこんにちは。\n\n00:00:03.500 --> 00:00:05.000\n元気ですか？\n"


@pytest.fixture
def uploads(tmp_path, monkeypatch):
    """The upload folder of this test (not yet created)."""
    monkeypatch.setenv("APP_CONTENT_ROOT", str(tmp_path / "content"))
    return tmp_path / "content" / "drive" / "My Drive" / "whisper_uploads"


@pytest.fixture(scope="module")
def handlers(tmp_path_factory):
    """The handlers of one built page, by name."""
    saved = os.getcwd()
    os.chdir(ROOT)
    try:
        page = ui_builder.ui_builder()
    finally:
        os.chdir(saved)
    return {f.fn.__name__: f.fn for f in page.fns.values() if f.fn is not None}


def write(path, text):
    path.write_text(text, encoding="utf-8")
    return str(path)


def update(value=None, choices=None):
    record = {"__type__": "update", "value": value}
    if choices is not None:
        record["choices"] = choices
    return record


# ---------------------------------------------------------------- upload folder


def test_missing_folder_lists_nothing(uploads, handlers):
    assert ui_builder.get_saved_files() == []
    assert ui_builder.select_first_file_on_start() == update(None, [])
    assert handlers["t1_clear"]()[13] == update(None, [])
    assert not uploads.exists()


def test_first_upload_creates_the_folder_and_offers_the_files(uploads, tmp_path):
    src = tmp_path / "browser"
    src.mkdir()
    a, b = src / "talk one.mp3", src / "b.wav"
    a.write_bytes(b"\x00audio")
    b.write_bytes(b"RIFF")
    a.chmod(0o640)
    result = ui_builder.upload_and_save_files([str(a), str(b)])
    listing = os.listdir(uploads)
    assert sorted(listing) == ["b.wav", "talk one.mp3"]
    assert result == update("talk one.mp3", listing)  # the upload's first file
    assert (uploads / "talk one.mp3").read_bytes() == b"\x00audio"
    assert stat.S_IMODE((uploads / "talk one.mp3").stat().st_mode) == 0o640


def test_an_upload_selects_its_own_file_not_the_folders_first(uploads, tmp_path, monkeypatch):
    # Another user's uploads come first in the folder's listing.
    uploads.mkdir(parents=True)
    (uploads / "a someone else's.mp3").write_bytes(b"x")
    listdir = os.listdir
    monkeypatch.setattr(os, "listdir", lambda path: sorted(listdir(path)))
    mine = tmp_path / "my talk.mp3"
    mine.write_bytes(b"mine")
    assert ui_builder.upload_and_save_files([str(mine)]) == update(
        "my talk.mp3", ["a someone else's.mp3", "my talk.mp3"]
    )


@pytest.mark.parametrize(
    "chosen, value", [("b.mp3", "KEPT"), ("gone.mp3", None), (None, None)], ids=["still there", "moved", "none"]
)
def test_the_file_list_is_read_anew_keeping_the_choice_while_it_is_there(uploads, handlers, chosen, value):
    uploads.mkdir(parents=True)
    for name in ("a.mp3", "b.mp3"):
        (uploads / name).write_bytes(b"x")
    got = handlers["refresh_file_dropdown"](chosen)
    assert got["choices"] == os.listdir(uploads)
    assert got.get("value", "KEPT") == value


def test_same_name_replaces_the_older_file(uploads, tmp_path):
    uploads.mkdir(parents=True)
    (uploads / "clip.mp4").write_bytes(b"old")
    new = tmp_path / "clip.mp4"
    new.write_bytes(b"new")
    result = ui_builder.upload_and_save_files([str(new)])
    assert result == update("clip.mp4", ["clip.mp4"])
    assert (uploads / "clip.mp4").read_bytes() == b"new"


def test_name_at_the_file_name_limit_is_stored(uploads, tmp_path):
    name = "a" * 251 + ".mp3"  # 255 bytes, the longest name a folder takes
    (tmp_path / name).write_bytes(b"long")
    assert ui_builder.upload_and_save_files([str(tmp_path / name)]) == update(name, [name])
    assert (uploads / name).read_bytes() == b"long"


def test_empty_upload_copies_nothing(uploads):
    assert ui_builder.upload_and_save_files([]) == update(None, [])
    assert uploads.is_dir() and os.listdir(uploads) == []


@pytest.mark.parametrize("bad", ["..", "/tmp/", "."])
def test_a_name_outside_the_folder_refuses_the_whole_batch(uploads, tmp_path, bad):
    good = tmp_path / "good.mp3"
    good.write_bytes(b"x")
    with pytest.raises(ValueError, match="Not a file name"):
        ui_builder.upload_and_save_files([str(good), bad])
    assert os.listdir(uploads) == []


def test_a_name_that_cannot_be_encoded_refuses_the_whole_batch(uploads, tmp_path):
    good = tmp_path / "good.mp3"
    good.write_bytes(b"x")
    with pytest.raises(UnicodeEncodeError):
        # (a surrogate that escapes a byte, such as U+DCFF, is a name open() takes)
        ui_builder.upload_and_save_files([str(good), str(tmp_path / "\ud800.mp3")])
    assert os.listdir(uploads) == []


def test_failed_copy_leaves_no_partial_file(uploads, tmp_path):
    with pytest.raises(FileNotFoundError):
        ui_builder.upload_and_save_files([str(tmp_path / "gone.mp3")])
    assert os.listdir(uploads) == []


def test_copies_in_progress_are_not_offered(uploads, handlers, tmp_path):
    # The temporary file of a copy under way (or of one whose process died)
    # lies beside the finished uploads; only the finished ones are offered.
    uploads.mkdir(parents=True)
    for name in (".part-Ab3xZ9", ".part-000000", ".part-of-talk.mp3", "talk.mp3"):
        (uploads / name).write_bytes(b"")
    finished = [n for n in os.listdir(uploads) if n in (".part-of-talk.mp3", "talk.mp3")]
    assert ui_builder.get_saved_files() == finished
    assert ui_builder.select_first_file_on_start() == update(finished[0], finished)
    assert handlers["t1_clear"]()[13] == update(finished[0], finished)
    new = tmp_path / "new.mp3"
    new.write_bytes(b"x")
    offered = ui_builder.upload_and_save_files([str(new)])["choices"]
    assert sorted(offered) == [".part-of-talk.mp3", "new.mp3", "talk.mp3"]


def test_an_upload_named_like_a_copy_in_progress_is_refused(uploads, tmp_path):
    odd = tmp_path / ".part-abc123"
    odd.write_bytes(b"x")
    with pytest.raises(ValueError, match="Not a file name"):
        ui_builder.upload_and_save_files([str(odd)])
    assert os.listdir(uploads) == []


def test_no_list_is_a_type_error_after_the_folder_exists(uploads):
    with pytest.raises(TypeError):
        ui_builder.upload_and_save_files(None)
    assert uploads.is_dir()


def test_listing_keeps_subfolders_and_hidden_names(uploads, handlers):
    (uploads / "sub").mkdir(parents=True)
    (uploads / ".hidden").write_bytes(b"")
    (uploads / "a.mp3").write_bytes(b"")
    listing = os.listdir(uploads)
    assert ui_builder.get_saved_files() == listing
    # The value is always one of the choices sent with it.
    assert ui_builder.select_first_file_on_start() == update(listing[0], listing)
    assert handlers["t1_clear"]()[13] == update(listing[0], listing)


# ---------------------------------------------------------------- clears and visibility


def test_transcription_clear(uploads, handlers):
    values = handlers["t1_clear"]()
    assert len(values) == 15
    assert values[0] == "" and values[1] is None and values[2:5] == ("", "", "")
    assert values[5] == [] and values[6] == [] and values[5] is not values[6]
    assert values[7:12] == ("", "", "", "", "")
    assert values[12] == EMPTY_TABLE
    assert values[13] == update(None, [])
    assert values[14] == []


def test_upload_change_clear_is_one_constant(handlers):
    first = handlers["param1_change_clear"]()
    assert first == ("",) + (None,) * 16
    assert handlers["param1_change_clear"]() is first


@pytest.mark.parametrize(
    "name, expected",
    [
        ("t2_clear", ("", "", "", [], EMPTY_TABLE)),
        ("t4_clear", (None, "", "", [], [], EMPTY_TABLE)),
        ("t7_clear", (None, None, None, None, None, None, EMPTY_TABLE)),
        ("fn_j_clear", ([], [], [])),
    ],
)
def test_clears(handlers, name, expected):
    assert handlers[name]() == expected


@pytest.mark.parametrize(
    "ticked, shown",
    [
        (["srt"], [True, False, False]),
        (["srt", "txt(r)"], [True, False, True]),
        (["txt(r)"], [False, False, True]),
        ([], [False, False, False]),
        (["txt(nr)", "srt", "txt(r)"], [True, True, True]),
        (["SRT", "txt"], [False, False, False]),
    ],
)
def test_visibility_follows_the_ticked_kinds(handlers, ticked, shown):
    records = handlers["update_visibility"](ticked)
    assert len(records) == 6
    assert [r for r in records.values()] == [{"__type__": "update", "visible": v} for v in shown * 2]


# ---------------------------------------------------------------- bilingual workbook button


def test_no_file_shows_the_empty_table(handlers):
    for choice in ["English and Japanese", "only English", "only Japanese"]:
        assert handlers["process_files"](None, None, choice) == (EMPTY_TABLE, None)


@pytest.mark.parametrize(
    "choice, english, japanese, suffix, columns",
    [
        ("English and Japanese", "talk.srt", None, "talk_srt.xlsx", ["ID", "Start", "End", "English Subtitle"]),
        (
            "English and Japanese",
            "talk.srt",
            "talk_ja.srt",
            "talk_pair_srt.xlsx",
            ["ID", "Start", "End", "English Subtitle", "Japanese Subtitle"],
        ),
        ("only Japanese", "talk.srt", "jp.vtt", "jp_ja_vtt.xlsx", ["ID", "Start", "End", "Japanese Subtitle"]),
        ("only English", "talk.srt", "talk_ja.srt", "talk_srt.xlsx", ["ID", "Start", "End", "English Subtitle"]),
    ],
)
def test_workbook_and_its_table_block(handlers, tmp_path, choice, english, japanese, suffix, columns):
    files = {"talk.srt": SRT_EN, "talk_ja.srt": SRT_JA, "jp.vtt": VTT_JA}
    en = write(tmp_path / english, files[english]) if english else None
    ja = write(tmp_path / japanese, files[japanese]) if japanese else None
    block, excel_path = handlers["process_files"](en, ja, choice)
    assert os.path.basename(excel_path) == suffix
    header = [c.value for c in next(openpyxl.load_workbook(excel_path)["Subtitles"].iter_rows(max_row=1))]
    assert header == columns
    assert block.startswith('\n                <div class="my-table-container">\n                    <table')
    assert block.endswith("</table>\n                </div>\n            ")
    table = pd.read_html(io.StringIO(block[70:-36]))[0]
    assert list(table.columns) == columns and len(table) == 2


def test_mismatched_formats_show_the_empty_table(handlers, tmp_path, capsys):
    en = write(tmp_path / "talk.srt", SRT_EN)
    ja = write(tmp_path / "jp.vtt", VTT_JA)
    assert handlers["process_files"](en, ja, "English and Japanese") == (EMPTY_TABLE, None)
    assert "ファイル形式が一致しません" in capsys.readouterr().out


# ---------------------------------------------------------------- a press with nothing to work on

NO_UPLOAD = "ファイルがアップロードされていません。"


@pytest.mark.parametrize(
    "handler, values, result, told",
    [
        (
            "vtt_translate",  # 配布字幕の再編 "日本語vtt,srtの作成" on a fresh page
            (None, "", None),
            None,
            "英語の字幕ファイル（vtt/srt）がアップロードされていません。先にファイルをアップロードしてください。"
            "(No subtitle file uploaded: upload the English .vtt or .srt file first.)",
        ),
        (
            "vtt_translate",  # ... after "クリア", which empties the text area to None
            (None, None, None),
            None,
            "英語の字幕ファイル（vtt/srt）がアップロードされていません。先にファイルをアップロードしてください。"
            "翻訳が貼り付けられていません。翻訳した字幕をテキストエリアに貼り付けてください。"
            "(No subtitle file uploaded: upload the English .vtt or .srt file first. "
            "No translation pasted: paste the translated subtitles into the text area.)",
        ),
        (
            "translate",  # 翻訳お手伝い② "翻訳ファイル作成"
            (None, ""),
            None,
            NO_UPLOAD + "翻訳する英語のtxt/srt/vttファイルを先にアップロードしてください。"
            "(No file uploaded: upload the English .txt, .srt or .vtt file first.)",
        ),
        (
            "run_spacy",  # whisperファイルの復活 "ファイルの修復"
            (None, None),
            [],
            NO_UPLOAD + "修復するjsonファイルまたはsrtファイルをアップロードしてください。"
            "(No file uploaded: upload the word list .json files or the .srt files to repair.)",
        ),
        (
            "convert_docx_to_srttxt",  # "DOCX/XLSX　→　SRT/TXT"
            (None,),
            [],
            NO_UPLOAD + "翻訳したWord（.docx）またはExcel（.xlsx）ファイルをアップロードしてください。"
            "(No file uploaded: upload the translated Word (.docx) or Excel (.xlsx) files.)",
        ),
        (
            "process_doc_files",  # "SRT/VTT/TXT　→　DOCX/XLSX"
            (None,),
            [],
            NO_UPLOAD + "英語のsrt/vtt/txtファイルをアップロードしてください。"
            "(No file uploaded: upload the English .srt, .vtt or .txt files.)",
        ),
        (
            "process_and_display",  # "句点分割"
            (None,),
            None,
            "字幕ファイルがアップロードされていません。分割する日本語のsrt/vttファイルをアップロードしてください。"
            "(No subtitle file uploaded: upload the Japanese .srt or .vtt files to split.)",
        ),
        (
            "process_files",  # "Excelファイル作成", in each mode
            (None, None, "English and Japanese"),
            (EMPTY_TABLE, None),
            "字幕ファイルがアップロードされていません。英語と日本語のsrt/vttファイルをアップロードしてください。"
            "(No subtitle file uploaded: upload the English and Japanese .srt or .vtt file.)",
        ),
        (
            "process_files",
            (None, None, "only English"),
            (EMPTY_TABLE, None),
            "字幕ファイルがアップロードされていません。英語のsrt/vttファイルをアップロードしてください。"
            "(No subtitle file uploaded: upload the English .srt or .vtt file.)",
        ),
        (
            "process_files",
            (None, None, "only Japanese"),
            (EMPTY_TABLE, None),
            "字幕ファイルがアップロードされていません。日本語のsrt/vttファイルをアップロードしてください。"
            "(No subtitle file uploaded: upload the Japanese .srt or .vtt file.)",
        ),
    ],
)
def test_a_press_without_its_file_keeps_its_result_and_says_what_is_missing(
    handlers, tmp_root, page_warnings, capsys, handler, values, result, told
):
    assert handlers[handler](*values) == result
    assert page_warnings == [told]
    assert capsys.readouterr().out == told + "\n"
    assert os.listdir(tmp_root) == []  # nothing written


def test_the_mode_file_missing_beside_the_other_file_is_told(handlers, tmp_path, tmp_root, page_warnings):
    ja = write(tmp_path / "talk_ja.srt", SRT_JA)
    assert handlers["process_files"](None, ja, "only English") == (EMPTY_TABLE, None)
    assert page_warnings == [
        "字幕ファイルがアップロードされていません。英語のsrt/vttファイルをアップロードしてください。"
        "(No subtitle file uploaded: upload the English .srt or .vtt file.)"
    ]


# ---------------------------------------------------------------- licence view


def test_licence_is_read_anew_and_tables_render(handlers, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "LICENSES.md").write_text(
        "# Licences\n\n| Package | Licence |\n|---|---|\n| a | MIT |\n", encoding="utf-8"
    )
    first = handlers["load_md_to_html"]()
    assert "<table>" in first and "<td>MIT</td>" in first
    (tmp_path / "LICENSES.md").write_text("Changed & <b>bold</b>\n", encoding="utf-8")
    assert "Changed" in handlers["load_md_to_html"]()


def test_licence_file_missing_is_the_loads_error(handlers, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(FileNotFoundError):
        handlers["load_md_to_html"]()


def test_shipped_licence_file_lists_the_page_library(handlers, monkeypatch):
    monkeypatch.chdir(ROOT)
    html = handlers["load_md_to_html"]()
    assert "<table>" in html and "gradio" in html and "markdown2" in html
