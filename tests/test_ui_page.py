"""The page as ui_builder() builds it: module names, tabs, components and event wiring."""

import inspect
import os
import sys
import warnings

import gradio as gr
import pytest

import ui_builder

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

TAB_TITLES = [
    "文字起こし",
    "翻訳お手伝い①",
    "配布字幕の再編",
    "翻訳お手伝い②",
    "whisperファイルの復活",
    "Word/Excel↔SRT/VTT/TXT",
    "日本語srt/vttの句点分割",
    "SRT/VTT→Excel(2言語)",
    "LICENSES",
]


@pytest.fixture(scope="module")
def page(tmp_path_factory):
    content = tmp_path_factory.mktemp("content")
    saved = os.environ.get("APP_CONTENT_ROOT"), os.getcwd()
    os.environ["APP_CONTENT_ROOT"] = str(content)
    os.chdir(ROOT)
    try:
        yield ui_builder.ui_builder()
    finally:
        if saved[0] is None:
            os.environ.pop("APP_CONTENT_ROOT", None)
        else:
            os.environ["APP_CONTENT_ROOT"] = saved[0]
        os.chdir(saved[1])


def blocks_of(page, kind):
    return [b for _, b in sorted(page.blocks.items()) if isinstance(b, kind)]


def name_of(block):
    """A component as the tables below name it: its label, else its kind."""
    return getattr(block, "label", None) or type(block).__name__


def wirings(page):
    return [page.fns[i] for i in sorted(page.fns)]


def test_module_binds_its_names_in_order():
    names = [n for n in vars(ui_builder) if not n.startswith("__")]
    assert names == [
        "gr",
        "t1",
        "t2",
        "t3",
        "t4",
        "t5",
        "t7",
        "t8",
        "pd",
        "os",
        "shutil",
        "json_rv",
        "get_saved_files",
        "upload_and_save_files",
        "select_first_file_on_start",
        "ui_builder",
    ]
    packages = {
        "t1": "tab1.scribe_ops",
        "t2": "tab2.transprep_ops",
        "t3": "tab3.pairsheet_ops",
        "t4": "tab4.transassist_ops",
        "t5": "tab5.office_ops",
        "t7": "tab7.regroup_ops",
        "t8": "tab8.kuten_ops",
        "json_rv": "Jsons.json_revive",
        "gr": "gradio",
        "pd": "pandas",
    }
    for alias, module in packages.items():
        assert getattr(ui_builder, alias) is sys.modules[module]


def test_page_has_the_nine_tabs_in_order(page):
    assert isinstance(page, gr.Blocks)
    tabs = blocks_of(page, gr.Tab)
    assert [t.label for t in tabs] == TAB_TITLES
    assert tabs[0].elem_classes == ["Tab1"]
    assert all(not t.elem_classes for t in tabs[1:])


def test_header_is_the_first_block(page):
    header = blocks_of(page, gr.Markdown)[0]
    assert " Tovanic web\u3000- Transcribe & Edit - </h1>" in header.value
    assert "color:darkblue;" in header.value and "font-size:36px" in header.value
    assert "字幕の区切りを必ずピリオドにできるのがこのアプリの特徴です。" in header.value
    assert all(md.value.startswith(">") for md in blocks_of(page, gr.Markdown)[1:] if md.value.startswith(">"))


@pytest.mark.parametrize(
    "kind, label, settings",
    [
        (gr.File, "ファイルをアップロードしてね", {"type": "filepath", "file_count": "multiple"}),
        (
            gr.Dropdown,
            "モデルを選ぶ",
            {
                "value": "large-v2",
                "choices": [(c, c) for c in ["medium", "large-v1", "large-v2", "large-v3-turbo", "large-v3"]],
            },
        ),
        (gr.Radio, "演算方法を選ぶ", {"value": "float32"}),
        (gr.Radio, "言語を選ぶ", {"value": "英語", "choices": [("英語", "英語")]}),
        (gr.Radio, "デバイスを選択してください。", {"value": "cuda"}),
        (gr.Slider, "ビームサイズ", {"value": 5, "minimum": 1, "maximum": 10, "step": 1, "buttons": ["reset"]}),
        (gr.Checkbox, "Vad-Filterの使用", {"value": True}),
        (gr.TextArea, "SRTファイルの内容を表示", {"autoscroll": False, "buttons": ["copy"]}),
        (gr.TextArea, "ピリオド区切りで「改行した（R）」のTXTファイルの内容を表示", {"buttons": ["copy"]}),
        (gr.CheckboxGroup, "ファイルの種類を選んで下さい。", {"value": ["srt"]}),
        (gr.TextArea, "Translate Content for _NR_ja.txt", {"visible": False}),
        (gr.Textbox, "後で非表示", {"visible": False}),
        (
            gr.File,
            "vtt/srtファイルをアップロードしてください。",
            {"file_count": "single", "file_types": [".srt", ".vtt"]},
        ),
        (gr.File, "Upload file", {"file_types": [".txt", ".srt", ".vtt"]}),
        (gr.File, "jsonファイルをアップロードしてください。", {"file_types": [".json"], "file_count": "multiple"}),
        (gr.File, "Upload docx/xlsx for srt/txt", {"file_types": [".docx", ".xlsx"]}),
        (gr.File, "Converted srt/vtt/txt", {"file_count": "single"}),
        (gr.File, "Download SRT/VTT Files", {"file_count": "single"}),
        (gr.Radio, "どんなExcelファイルを作りますか？", {"value": "English and Japanese", "interactive": True}),
    ],
)
def test_key_components(page, kind, label, settings):
    [component] = [b for b in blocks_of(page, kind) if b.label == label]
    for key, value in settings.items():
        assert getattr(component, key) == value, key


def test_html_blocks_keep_their_padding(page):
    htmls = blocks_of(page, gr.HTML)
    assert len(htmls) == 11 and all(h.padding for h in htmls)


def test_building_the_page_warns_of_nothing(page):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        ui_builder.ui_builder()
    # The framework's own event loops, made when any Blocks is created, are not the page's.
    assert [str(w.message) for w in caught if not issubclass(w.category, ResourceWarning)] == []


def test_buttons_in_order(page):
    assert [b.value for b in blocks_of(page, gr.Button)] == [
        "データファイルの作成",
        "クリア",
        "ファイルの復活",
        "日本語ファイルの生成",
        "クリア",
        "クリア",
        "日本語vtt,srtの作成",
        "クリア",
        "翻訳ファイル作成",
        "ファイルの修復",
        "クリア",
        "DOCX/XLSX\u3000→\u3000SRT/TXT",
        "クリア",
        "SRT/VTT/TXT\u3000→\u3000DOCX/XLSX",
        "クリア",
        "句点分割",
        "Clear",
        "Excelファイル作成",
        "クリア",
    ]


TRANSCRIPTION_OUTPUTS = [
    "文字起こしコメント",
    "SRTファイルの内容を表示",
    "「改行なし（NR）」のTXTファイルの内容を表示",
    "ピリオド区切りで「改行した（R）」のTXTファイルの内容を表示",
    "SRT,TXT(NR,R)ファイルのダウンロード",
    "Wordファイルのダウンロード",
    "HTML",
    "HTML",
    "HTML",
    "ファイルのベースネーム",
    "後で非表示",
    "HTML",
]

# (handler, event, inputs, outputs) in wiring order; a module function is
# "alias.name", a handler of the page its bare name.
WIRING = [
    ("ui_builder.upload_and_save_files", "upload", ["ファイルをアップロードしてね"], ["処理するファイルを選択"]),
    (
        "param1_change_clear",
        "change",
        [],
        TRANSCRIPTION_OUTPUTS
        + [
            "Translate Content for _ja.srt",
            "Translate Content for _NR_ja.txt",
            "Translate Content for _R_ja.txt",
            "File",
            "HTML",
        ],
    ),
    ("ui_builder.select_first_file_on_start", "load", [], ["処理するファイルを選択"]),
    (
        "t1.run_with_progress",
        "click",
        [
            "処理するファイルを選択",
            "モデルを選ぶ",
            "演算方法を選ぶ",
            "言語を選ぶ",
            "ビームサイズ",
            "Vad-Filterの使用",
            "デバイスを選択してください。",
        ],
        TRANSCRIPTION_OUTPUTS + ["File"],
    ),
    ("json_rv.run_spacy2", "click", ["File"], TRANSCRIPTION_OUTPUTS),
    (
        "t1_clear",
        "click",
        [],
        ["文字起こしコメント", "ファイルをアップロードしてね"]
        + TRANSCRIPTION_OUTPUTS[1:]
        + ["処理するファイルを選択", "File"],
    ),
    # The file list is read anew when it is opened and after a transcription.
    ("refresh_file_dropdown", "focus", ["処理するファイルを選択"], ["処理するファイルを選択"]),
    ("refresh_file_dropdown", "then", ["処理するファイルを選択"], ["処理するファイルを選択"]),
    # The page's own script shows an upload's choice in the list while the list has the focus.
    (None, "success", ["処理するファイルを選択"], []),
    (
        "update_visibility",
        "change",
        ["ファイルの種類を選んで下さい。"],
        [
            "Translate Content for _ja.srt",
            "Translate Content for _NR_ja.txt",
            "Translate Content for _R_ja.txt",
            "HTML",
            "HTML",
            "HTML",
        ],
    ),
    (
        "t2.create_translate_files",
        "click",
        [
            "ファイルのベースネーム",
            "Translate Content for _ja.srt",
            "Translate Content for _NR_ja.txt",
            "Translate Content for _R_ja.txt",
            "ファイルの種類を選んで下さい。",
            "後で非表示",
        ],
        ["File", "HTML"],
    ),
    (
        "t2_clear",
        "click",
        [],
        [
            "Translate Content for _ja.srt",
            "Translate Content for _NR_ja.txt",
            "Translate Content for _R_ja.txt",
            "File",
            "HTML",
        ],
    ),
    ("t8.process_and_display", "click", ["Upload SRT/VTT Files"], ["Download SRT/VTT Files"]),
    ("t8.clear_files", "click", [], ["Upload SRT/VTT Files", "Download SRT/VTT Files"]),
    (
        "t3.clear_all_files",
        "click",
        [],
        [
            "英語のSRT,VTTファイルをアップロード",
            "日本語のSRT,VTTファイルをアップロード",
            "HTML",
            "Excelファイルをダウンロード。",
        ],
    ),
    (
        "t3.update_visibility_and_clear",
        "change",
        ["どんなExcelファイルを作りますか？"],
        [
            "英語のSRT,VTTファイルをアップロード",
            "日本語のSRT,VTTファイルをアップロード",
            "HTML",
            "Excelファイルをダウンロード。",
        ],
    ),
    (
        "process_files",
        "click",
        [
            "英語のSRT,VTTファイルをアップロード",
            "日本語のSRT,VTTファイルをアップロード",
            "どんなExcelファイルを作りますか？",
        ],
        ["HTML", "Excelファイルをダウンロード。"],
    ),
    (
        "t4.display_file_content",
        "change",
        ["Upload file"],
        ["File content", "Excel or Word file for Google translate", "HTML"],
    ),
    ("t4.translate", "click", ["Upload file", "Translated text"], ["Translated file"]),
    (
        "t4_clear",
        "click",
        [],
        [
            "Upload file",
            "File content",
            "Translated text",
            "Translated file",
            "Excel or Word file for Google translate",
            "HTML",
        ],
    ),
    ("t5.convert_docx_to_srttxt", "click", ["Upload docx/xlsx for srt/txt"], ["Converted srt/vtt/txt"]),
    ("t5.clear_inputs", "click", [], ["Upload docx/xlsx for srt/txt", "Converted srt/vtt/txt"]),
    ("t5.process_doc_files", "click", ["Upload srt/vtt/txt for docx/xlsx"], ["Converted doc/xlsx"]),
    ("t5.clear_both", "click", [], ["Upload srt/vtt/txt for docx/xlsx", "Converted doc/xlsx"]),
    (
        "t7.process_file",
        "upload",
        ["vtt/srtファイルをアップロードしてください。"],
        ["HTML", "ピリオド区切りの英語字幕ファイルとワードファイルです。", "File", "HTML"],
    ),
    (
        "t7.vtt_translate",
        "click",
        ["vtt/srtファイルをアップロードしてください。", "翻訳された字幕情報を貼り付けてください。", "File"],
        ["ピリオド区切りの英文から作った日本語字幕ファイルです。"],
    ),
    (
        "t7_clear",
        "click",
        [],
        [
            "vtt/srtファイルをアップロードしてください。",
            "翻訳された字幕情報を貼り付けてください。",
            "ピリオド区切りの英文から作った日本語字幕ファイルです。",
            "HTML",
            "ピリオド区切りの英語字幕ファイルとワードファイルです。",
            "File",
            "HTML",
        ],
    ),
    (
        "fn_j_clear",
        "click",
        [],
        [
            "jsonファイルをアップロードしてください。",
            "srtファイルをアップロードしてください。",
            "修復後のファイルです。",
        ],
    ),
    (
        "json_rv.run_spacy",
        "click",
        ["jsonファイルをアップロードしてください。", "srtファイルをアップロードしてください。"],
        ["修復後のファイルです。"],
    ),
    # The caption split's "Clear" also cancels a split still running: a listener
    # of no function, and the cancel it brings.
    (None, "click", [], []),
    (None, "click", [], []),
    ("load_md_to_html", "load", [], ["HTML"]),
]


def test_every_event_is_wired_to_its_handler(page):
    found = wirings(page)
    assert len(found) == len(WIRING)
    for fn, (handler, event, inputs, outputs) in zip(found, WIRING, strict=True):
        if handler is None:
            assert fn.fn is None
        elif "." in handler:
            alias, name = handler.split(".")
            assert fn.fn is getattr(getattr(ui_builder, alias) if alias != "ui_builder" else ui_builder, name)
        else:
            assert fn.fn.__name__ == handler
            assert fn.fn.__qualname__ == "ui_builder.<locals>." + handler
        assert [t[1] for t in fn.targets] == [event], handler
        assert [name_of(b) for b in fn.inputs] == inputs, handler
        assert [name_of(b) for b in fn.outputs] == outputs, handler


def test_the_file_list_is_read_again_after_each_transcription(page):
    execute = sorted(page.fns)[3]
    [after] = [f for f in wirings(page) if f.trigger_after == execute]
    assert after.fn.__name__ == "refresh_file_dropdown" and not after.trigger_only_on_success


def test_caption_split_clear_cancels_a_running_split(page):
    found = wirings(page)
    [split] = [i for i, f in enumerate(found) if f.fn is ui_builder.t8.process_and_display]
    [clear] = [f for f in found if f.fn is ui_builder.t8.clear_files]
    [cancel] = [f for f in found if f.cancels]
    assert cancel.cancels == [split] and cancel.targets == clear.targets


def test_transcription_reports_progress_and_hidden_file_carries_the_restore_pair(page):
    execute, restore = wirings(page)[3], wirings(page)[4]
    assert execute.tracks_progress
    hidden = execute.outputs[-1]
    assert isinstance(hidden, gr.File) and not hidden.visible and hidden.file_count == "multiple"
    assert restore.inputs == [hidden]


@pytest.mark.parametrize(
    "name, params",
    [
        ("update_visibility", ["extensions"]),
        ("process_files", ["english_file", "japanese_file", "choice"]),
        ("t1_clear", []),
        ("t2_clear", []),
        ("t4_clear", []),
        ("t7_clear", []),
        ("fn_j_clear", []),
        ("param1_change_clear", []),
        ("load_md_to_html", []),
    ],
)
def test_page_handlers_show_their_parameters(page, name, params):
    [fn] = [f.fn for f in wirings(page) if getattr(f.fn, "__name__", None) == name]
    assert list(inspect.signature(fn).parameters) == params


def test_two_builds_are_independent_pages(page):
    other = ui_builder.ui_builder()
    assert other is not page

    def visibility(p):
        return next(f for f in wirings(p) if getattr(f.fn, "__name__", None) == "update_visibility")

    mine, theirs = visibility(page), visibility(other)
    assert mine.fn is not theirs.fn
    assert set(mine.fn(["srt"])) == set(mine.outputs)
    assert set(theirs.fn(["srt"])) == set(theirs.outputs)
    assert not set(mine.outputs) & set(theirs.outputs)


def test_missing_handler_stops_the_build(monkeypatch):
    monkeypatch.delattr(ui_builder.t2, "create_translate_files")
    with pytest.raises(AttributeError, match="create_translate_files"):
        ui_builder.ui_builder()
