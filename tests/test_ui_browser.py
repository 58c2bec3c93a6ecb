"""The launched application as a browser and a client see it: header, tabs, the
caption-splitting road from upload to download, and the reason of a failed action."""

import os
import re
import socket
import subprocess
import sys
import time
import types
import urllib.error
import urllib.request

import pytest
from gradio_client import Client, handle_file
from gradio_client.exceptions import AppError
from playwright.sync_api import expect, sync_playwright
from test_ui_page import TAB_TITLES

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHROMIUM = "/usr/bin/chromium"
LATIN1_SRT = b"1\n00:00:00,000 --> 00:00:02,000\ncaf\xe9 ol\xe9.\n\n"
NO_FILE_CHOSEN = (
    "ファイルが選択されていません。「処理するファイルを選択」でファイルを選んでください。"
    "(No file chosen: pick an uploaded file in the list first.)"
)
DECODE_ERROR = (
    "「talk.srt」はUTF-8のテキストではないため読めません。UTF-8で保存し直してください。(talk.srt is not UTF-8 text: "
    "'utf-8' codec can't decode byte 0xe9 in position 35: invalid continuation byte. Save it as UTF-8.)"
)
NO_CUE = (
    "貼り付けたテキストに字幕のキューが見つかりません。翻訳した字幕を、番号とタイムスタンプの行も含めて貼り付けてください。"
    "(No subtitle cue was found in the pasted text: paste the translated subtitles with their numbers and timing lines.)"
)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture(scope="module")
def app(tmp_path_factory):
    work = tmp_path_factory.mktemp("app")
    port = free_port()
    # GRADIO_TEMP_DIR: uploads and served files in a folder of this server's own, not
    # in the /tmp/gradio that every other server on the machine shares.
    env = dict(
        os.environ,
        APP_CONTENT_ROOT=str(work / "content"),
        GRADIO_SERVER_NAME="127.0.0.1",
        GRADIO_SERVER_PORT=str(port),
        GRADIO_ANALYTICS_ENABLED="False",
        GRADIO_TEMP_DIR=str(work / "gradio"),
        TMPDIR=str(work / "tmp"),  # the run folders, where a test sees what a handler wrote
        PYTHONUNBUFFERED="1",  # the console lines reach the log as they are printed
        HF_HUB_OFFLINE="1",  # a model named on the page is looked for in the cache only
    )
    (work / "tmp").mkdir()
    log = open(work / "server.log", "w+b")  # noqa: SIM115 - the server writes to it until the end
    server = subprocess.Popen(
        [sys.executable, os.path.join(ROOT, "app.py")], cwd=str(work), env=env, stdout=log, stderr=subprocess.STDOUT
    )
    url = f"http://127.0.0.1:{port}/"
    uploads = work / "content" / "drive" / "My Drive" / "whisper_uploads"
    try:
        deadline = time.monotonic() + 180
        while True:
            if server.poll() is not None:
                log.seek(0)
                pytest.fail("the app ended before serving:\n" + log.read().decode(errors="replace"))
            try:
                with urllib.request.urlopen(url, timeout=2) as response:
                    if response.status == 200:
                        break
            except OSError:
                pass
            if time.monotonic() > deadline:
                pytest.fail("the app did not answer")
            time.sleep(0.5)
        yield types.SimpleNamespace(url=url, uploads=uploads, tmp=work / "tmp", log=work / "server.log")
    finally:
        server.terminate()
        try:
            server.wait(timeout=20)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
        log.close()


@pytest.fixture(scope="module")
def browser():
    with sync_playwright() as p:
        chromium = p.chromium.launch(
            executable_path=CHROMIUM,
            args=["--no-sandbox", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
        )
        try:
            yield chromium
        finally:
            chromium.close()


@pytest.fixture
def page(browser, app):
    context = browser.new_context(viewport={"width": 1600, "height": 1000})
    try:
        page = context.new_page()
        page.goto(app.url)
        expect(page.locator("h1", has_text="Tovanic web")).to_be_visible(timeout=60000)
        yield page
    finally:
        context.close()


def test_page_in_the_browser(app, page, tmp_path):
    uploads = app.uploads
    media = tmp_path / "talk (1).mp3"
    media.write_bytes(b"not really audio")
    captions = tmp_path / "lecture_ja.srt"
    captions.write_text("1\n00:00:00,000 --> 00:00:06,000\n今日は晴れです。明日は雨ですか？\n\n", encoding="utf-8")
    latin1 = tmp_path / "talk.srt"
    latin1.write_bytes(LATIN1_SRT)
    heading = page.locator("h1", has_text="Tovanic web")
    assert heading.inner_text().strip() == "Tovanic web\u3000- Transcribe & Edit -"
    assert heading.evaluate("e => getComputedStyle(e).color") == "rgb(0, 0, 139)"  # darkblue
    assert page.get_by_role("tab").all_inner_texts() == TAB_TITLES
    page.screenshot(path=str(tmp_path / "page.png"))  # kept with the run's temporary files
    copy = page.locator(".block", has_text="SRTファイルの内容を表示").get_by_role("button", name="Copy")
    expect(copy).to_be_visible(timeout=30000)
    reset = page.locator(".block", has_text="ビームサイズ").get_by_role("button", name="Reset to default value")
    expect(reset).to_be_visible(timeout=30000)

    # Transcription tab: an upload lands in the upload folder (under the name the
    # framework gives it) and becomes the selected entry of the file list.
    page.locator(".block", has_text="ファイルをアップロードしてね").locator("input[type=file]").set_input_files(
        str(media)
    )
    expect(page.get_by_label("処理するファイルを選択")).to_have_value("talk (1).mp3", timeout=30000)
    assert os.listdir(uploads) == ["talk (1).mp3"]
    assert (uploads / "talk (1).mp3").read_bytes() == b"not really audio"

    # Caption splitting: upload, split, and the split file is offered for download.
    page.get_by_role("tab", name="日本語srt/vttの句点分割").click()
    upload = page.locator(".block", has_text="Upload SRT/VTT Files").locator("input[type=file]")
    upload.set_input_files(str(captions))
    expect(
        page.locator(".block", has_text="Upload SRT/VTT Files").get_by_role("cell", name="lecture_ja.srt")
    ).to_be_visible(timeout=30000)
    page.get_by_role("button", name="句点分割").click()
    download = page.locator(".block", has_text="Download SRT/VTT Files").locator('a[href$="/lecture_sp_ja.srt"]')
    expect(download).to_be_visible(timeout=60000)
    split = page.request.get(download.get_attribute("href")).text()
    assert "今日は晴れです。\n" in split and "明日は雨ですか？\n" in split
    assert split.count(" --> ") == 2

    # A failed upload tells the user why.
    page.get_by_role("tab", name="配布字幕の再編").click()
    page.locator(".block", has_text="vtt/srtファイルをアップロードしてください。").locator(
        "input[type=file]"
    ).set_input_files(str(latin1))
    expect(page.get_by_test_id("toast-text")).to_have_text(DECODE_ERROR, timeout=30000)


def test_split_warns_of_a_skipped_file_and_one_clear_empties_the_tab(page, tmp_path):
    """A warning shows on the page while the handler still returns its files; "Clear" empties both lists."""
    captions = tmp_path / "lecture_ja.srt"
    captions.write_text("1\n00:00:00,000 --> 00:00:06,000\n今日は晴れです。明日は雨ですか？\n\n", encoding="utf-8")
    shouting = tmp_path / "NOTES.SRT"  # the picker takes it, the splitter only lower-case endings
    shouting.write_text("1\n00:00:00,000 --> 00:00:02,000\nはい。\n\n", encoding="utf-8")
    page.get_by_role("tab", name="日本語srt/vttの句点分割").click()
    uploads = page.locator(".block", has_text="Upload SRT/VTT Files")
    downloads = page.locator(".block", has_text="Download SRT/VTT Files")
    uploads.locator("input[type=file]").set_input_files([str(captions), str(shouting)])
    expect(uploads.get_by_role("cell", name="NOTES.SRT")).to_be_visible(timeout=30000)

    page.get_by_role("button", name="句点分割").click()
    expect(downloads.locator('a[href$="/lecture_sp_ja.srt"]')).to_be_visible(timeout=60000)
    warning = page.get_by_test_id("toast-body").filter(has_text="NOTES.SRT")
    expect(warning).to_be_visible(timeout=30000)
    expect(warning).to_contain_text("Unsupported file format")

    # The tab's own button, not the upload control's icon of the same name.
    page.get_by_role("button", name="Clear", exact=True).filter(has_text="Clear").click()
    expect(downloads.locator("a")).to_have_count(0, timeout=30000)
    expect(uploads.get_by_role("cell")).to_have_count(0)


def test_clear_during_a_split_is_not_undone_by_its_result(app, page, tmp_path):
    """A split still running when "Clear" is pressed does not fill the download list afterwards."""
    cue = "{n}\n00:00:{s:02d},000 --> 00:00:{s:02d},900\n今日は晴れです。明日は雨ですか？そうですね。\n\n"
    # Enough cues that the split is still running at the click (about a second on this machine's
    # native split), which the test makes sure of.
    long_file = tmp_path / "long_ja.srt"
    long_file.write_text("".join(cue.format(n=n, s=n % 60) for n in range(1, 200001)), encoding="utf-8")
    page.get_by_role("tab", name="日本語srt/vttの句点分割").click()
    uploads = page.locator(".block", has_text="Upload SRT/VTT Files")
    downloads = page.locator(".block", has_text="Download SRT/VTT Files")
    uploads.locator("input[type=file]").set_input_files(str(long_file))
    expect(uploads.get_by_role("cell", name="long_ja.srt")).to_be_visible(timeout=30000)

    page.get_by_role("button", name="句点分割").click()
    wait_for(lambda: "long_ja.srt\n" in app.log.read_text(errors="replace"))  # the split prints each input first
    page.get_by_role("button", name="Clear", exact=True).filter(has_text="Clear").click()
    # The split was still running at the click: the file it writes at its end was not there yet.
    assert not list(app.tmp.glob("tempdir_*/long_sp_ja.srt")), "the split was over before the click"
    expect(uploads.get_by_role("cell")).to_have_count(0, timeout=30000)
    wait_for(lambda: list(app.tmp.glob("tempdir_*/long_sp_ja.srt")))  # the split has written its file
    page.wait_for_timeout(2000)  # where its result would have reached the page
    expect(downloads.locator("a")).to_have_count(0)


@pytest.mark.parametrize(
    "tab, button, told",
    [
        ("配布字幕の再編", "日本語vtt,srtの作成", "英語の字幕ファイル（vtt/srt）がアップロードされていません。"),
        ("翻訳お手伝い②", "翻訳ファイル作成", "ファイルがアップロードされていません。翻訳する英語の"),
        ("whisperファイルの復活", "ファイルの修復", "ファイルがアップロードされていません。修復する"),
        (
            "Word/Excel↔SRT/VTT/TXT",
            "DOCX/XLSX\u3000→\u3000SRT/TXT",
            "ファイルがアップロードされていません。翻訳したWord",
        ),
        ("Word/Excel↔SRT/VTT/TXT", "SRT/VTT/TXT\u3000→\u3000DOCX/XLSX", "ファイルがアップロードされていません。英語の"),
        ("日本語srt/vttの句点分割", "句点分割", "字幕ファイルがアップロードされていません。分割する"),
        ("SRT/VTT→Excel(2言語)", "Excelファイル作成", "字幕ファイルがアップロードされていません。英語と日本語の"),
    ],
)
def test_a_press_with_nothing_uploaded_shows_a_warning(page, tab, button, told):
    """Each button that needs a file or a text says so on the page, Japanese first, English after."""
    page.get_by_role("tab", name=tab, exact=True).click()
    page.get_by_role("button", name=button, exact=True).click()
    warning = page.get_by_test_id("toast-body").filter(has_text=told)
    expect(warning).to_be_visible(timeout=30000)
    expect(warning).to_contain_text("(No ")


def test_a_note_stays_until_closed_and_quotes_texts_as_written(browser, app, tmp_path):
    """The pair workbook's note about a cue without a partner stays on the page long after a toast's ten seconds,
    and the quoted cue text shows its "<i>" instead of turning italic."""
    english = tmp_path / "talk.srt"
    english.write_text(
        "1\n00:00:01,000 --> 00:00:02,000\nFirst.\n\n2\n00:00:03,000 --> 00:00:04,000\n<i>Second</i>\n\n"
        "3\n00:00:05,000 --> 00:00:06,000\nThird.\n",
        encoding="utf-8",
    )
    japanese = tmp_path / "talk_ja.srt"
    japanese.write_text("1\n00:00:01,000 --> 00:00:02,000\n一。\n\n2\n00:00:05,000 --> 00:00:06,000\n三。\n")
    context = browser.new_context(viewport={"width": 1600, "height": 1000})
    try:
        page = context.new_page()
        page.clock.install()  # the page's own time, moved on below
        page.goto(app.url)
        page.get_by_role("tab", name="SRT/VTT→Excel(2言語)", exact=True).click()
        page.locator(".block", has_text="英語のSRT,VTTファイルをアップロード").locator(
            "input[type=file]"
        ).set_input_files(str(english))
        page.locator(".block", has_text="日本語のSRT,VTTファイルをアップロード").locator(
            "input[type=file]"
        ).set_input_files(str(japanese))
        page.get_by_role("button", name="Excelファイル作成", exact=True).click()
        note = page.get_by_test_id("toast-body").filter(has_text="相手のない字幕")
        expect(note).to_contain_text("英語 2番 0:00:03.000「<i>Second</i>」", timeout=60000)
        expect(note.locator("i")).to_have_count(0)
        page.clock.fast_forward("01:00")
        expect(note).to_be_visible()
        note.get_by_role("button").first.click()
        expect(note).to_have_count(0)
    finally:
        context.close()


def wait_for(condition, timeout=120):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, "the server did not get there"
        time.sleep(0.1)


def moved_upload(client, tmp_path, uploads):
    """The listed upload is gone from the folder (a transcription moved it) when executing."""
    clip = tmp_path / "clip.mp3"
    clip.write_bytes(b"x")
    client.predict([handle_file(str(clip))], api_name="/upload_and_save_files")
    os.replace(uploads / "clip.mp3", tmp_path / "finished.mp3")
    client.predict("clip.mp3", api_name="/run_with_progress")


def no_file_chosen(client, tmp_path, uploads):
    client.predict(None, api_name="/run_with_progress")


def upload(api_name, name, content, values=lambda file: (file,)):
    """An action that uploads `content` as `name` to the handler `api_name`, placed among its values."""

    def action(client, tmp_path, uploads):
        (tmp_path / name).write_bytes(content)
        client.predict(*values(handle_file(str(tmp_path / name))), api_name=api_name)

    return action


def paste_without_cues(client, tmp_path, uploads):
    srt = tmp_path / "talk.srt"
    srt.write_text("1\n00:00:00,000 --> 00:00:02,000\nHello there.\n\n", encoding="utf-8")
    client.predict(handle_file(str(srt)), "", handle_file(str(srt)), api_name="/vtt_translate")


@pytest.mark.parametrize(
    "action, reason",
    [
        (
            moved_upload,
            "「clip.mp3」はアップロードフォルダにありません（文字起こし済みで移動したか、削除されたようです）。"
            "ファイルを選び直すか、もう一度アップロードしてください。(clip.mp3 is not in the upload folder: it was "
            "transcribed and moved, or removed. Choose another file or upload it again.)",
        ),
        (no_file_chosen, NO_FILE_CHOSEN),
        (paste_without_cues, NO_CUE),
        # The regrouping names the file and line of a timing it cannot read, as the caption split does.
        (
            upload("/process_file", "bad_time.srt", b"1\n00:00:01,000 --> 00:00:75,000\nHi.\n"),
            "「bad_time.srt」の2行目のタイムスタンプ「00:00:01,000 --> 00:00:75,000」を読めません（分か秒が60以上です）。"
            '(bad_time.srt, line 2: cannot read the timing "00:00:01,000 --> 00:00:75,000": minutes or seconds of 60 '
            "or more.)",
        ),
        # Every tab that reads an upload names a file that is not UTF-8 text.
        (upload("/process_file", "talk.srt", LATIN1_SRT), DECODE_ERROR),
        (upload("/process_and_display", "talk.srt", LATIN1_SRT, lambda f: ([f],)), DECODE_ERROR),
        (upload("/process_files", "talk.srt", LATIN1_SRT, lambda f: (f, None, "English and Japanese")), DECODE_ERROR),
        (upload("/process_doc_files", "talk.srt", LATIN1_SRT, lambda f: ([f],)), DECODE_ERROR),
        (upload("/display_file_content", "talk.srt", LATIN1_SRT), DECODE_ERROR),
        (upload("/run_spacy", "talk.srt", LATIN1_SRT, lambda f: ([], [f])), DECODE_ERROR),
        # and a word list that is not JSON.
        (
            upload("/run_spacy", "talk.json", b'[{"start": 0.0, ', lambda f: ([f], [])),
            "「talk.json」はJSONとして読めません（1行目）。文字起こしで作られた単語リストのjsonファイルをアップロードしてください。"
            "(talk.json is not readable JSON (Expecting property name enclosed in double quotes: line 1 column 17 "
            "(char 16)): upload the word list JSON that the transcription wrote.)",
        ),
        # and an SRT file without a cue.
        (
            upload("/run_spacy", "talk.srt", b"Hello there.\n", lambda f: ([], [f])),
            "「talk.srt」に字幕のキュー（番号・タイムスタンプ・テキスト）が見つかりません。SRTファイルを確かめてください。"
            '(talk.srt holds no subtitle cue: no timing line such as "00:00:01,000 --> 00:00:02,000" was found. '
            "Check the SRT file.)",
        ),
    ],
    ids=[
        "moved upload",
        "no file chosen",
        "paste without cues",
        "regrouping bad time",
        "regrouping",
        "caption split",
        "pair workbook",
        "office forward",
        "translation help 2",
        "revival srt",
        "revival json",
        "revival srt without cue",
    ],
)
def test_failed_action_sends_its_reason(app, tmp_path, action, reason):
    """The exception's message reaches the client as it is, without a traceback."""
    url, uploads = app.url, app.uploads
    client = Client(url, verbose=False)
    with pytest.raises(AppError) as failure:
        action(client, tmp_path, uploads)
    assert str(failure.value) == reason.format(uploads=uploads)


def test_the_file_list_selects_each_pages_upload_and_follows_the_folder(app, browser, tmp_path):
    others = ["other one.mp3", "other two.mp3", "other three.mp3"]  # other users' uploads
    for name in others:
        (app.uploads / name).write_bytes(b"x")
    pages = [browser.new_context(viewport={"width": 1600, "height": 1000}) for _ in range(2)]
    try:
        for context, name in zip(pages, ["mine one.mp3", "mine two.mp3"], strict=True):
            page = context.new_page()
            page.goto(app.url)
            (tmp_path / name).write_bytes(b"mine")
            page.locator(".block", has_text="ファイルをアップロードしてね").locator("input[type=file]").set_input_files(
                str(tmp_path / name)
            )
            expect(page.get_by_label("処理するファイルを選択")).to_have_value(name, timeout=30000)
        first = pages[0].pages[0]
        expect(first.get_by_label("処理するファイルを選択")).to_have_value("mine one.mp3")
        # A file that reaches the folder later is offered when the list is opened.
        (app.uploads / "copied later.mp3").write_bytes(b"x")
        first.get_by_label("処理するファイルを選択").click()
        expect(first.get_by_role("option", name="copied later.mp3")).to_be_visible(timeout=30000)
    finally:
        for context in pages:
            context.close()
        for name in [*others, "mine one.mp3", "mine two.mp3", "copied later.mp3"]:
            (app.uploads / name).unlink(missing_ok=True)


def test_a_file_the_page_did_not_list_is_transcribed(app, tmp_path):
    """A name the folder holds when the button is pressed is taken, though the page was built before it came."""
    client = Client(app.url, verbose=False)
    (app.uploads / "talk two.mp3").write_bytes(b"not really audio")
    try:
        values = client.predict("talk two.mp3", "medium", "int8", "英語", 5, True, "cpu", api_name="/run_with_progress")
    finally:
        kept = (app.uploads / "talk two.mp3").exists()
        (app.uploads / "talk two.mp3").unlink(missing_ok=True)
    # It was read (it is no audio), and the notice names it, Japanese first, with ffmpeg's reason and
    # without the server's folders.
    assert values[0].startswith(
        "文字起こしに失敗しました: 「talk two.mp3」を音声（WAV）に変換できませんでした（ffmpeg: "
    )
    said = values[0].split("（ffmpeg: ", 1)[1].split("）。", 1)[0]
    assert values[0].endswith(f"(the media could not be converted to WAV: talk two.mp3: ffmpeg: {said})")
    assert said.endswith("talk two.mp3: Invalid argument") and str(app.uploads) not in values[0]
    assert kept


def test_no_run_history_is_kept(app):
    url = app.url
    with pytest.raises(urllib.error.HTTPError) as missing:
        urllib.request.urlopen(url + "gradio_api/runs", timeout=10)
    assert missing.value.code == 404


def open_the_list(page):
    page.get_by_label("処理するファイルを選択").click()
    expect(page.get_by_role("option").first).to_be_visible(timeout=30000)


def close_the_list_with_esc(page):
    open_the_list(page)
    page.keyboard.press("Escape")
    expect(page.get_by_role("option")).to_have_count(0)


def choose_by_input(page, path):
    page.locator(".block", has_text="ファイルをアップロードしてね").locator("input[type=file]").set_input_files(
        str(path)
    )


def drop(page, path):
    """Drops the file on the upload box as a mouse would: a DataTransfer that carries it."""
    target = page.locator(".block", has_text="ファイルをアップロードしてね").locator("button").first
    carried = page.evaluate_handle(
        """([name, data]) => {
            const dt = new DataTransfer();
            dt.items.add(new File([new Uint8Array(data)], name));
            return dt;
        }""",
        [path.name, list(path.read_bytes())],
    )
    for event in ("dragenter", "dragover", "drop"):
        target.dispatch_event(event, {"dataTransfer": carried})


@pytest.mark.parametrize(
    "focus, send",
    [(open_the_list, choose_by_input), (close_the_list_with_esc, choose_by_input), (close_the_list_with_esc, drop)],
    ids=["list left open", "list closed with Esc", "dropped file"],
)
def test_an_upload_selects_its_own_file_whatever_has_the_focus(app, browser, tmp_path, focus, send):
    """The list shows and sends the file just uploaded, also while it has the keyboard focus; another page's list
    keeps its own choice."""
    others = ["other one.mp3", "other two.mp3"]  # other users' uploads
    for name in others:
        (app.uploads / name).write_bytes(b"x")
    mine = tmp_path / "mine.mp3"
    mine.write_bytes(b"mine")
    contexts = [browser.new_context(viewport={"width": 1600, "height": 1000}) for _ in range(2)]
    try:
        page, other_page = (context.new_page() for context in contexts)
        for p in (page, other_page):
            p.goto(app.url)
            expect(p.get_by_label("処理するファイルを選択")).to_have_value(others[0], timeout=60000)
        chosen = page.get_by_label("処理するファイルを選択")
        open_the_list(page)
        page.get_by_role("option", name=others[1]).click()
        expect(chosen).to_have_value(others[1])

        focus(page)
        send(page, mine)
        expect(chosen).to_have_value("mine.mp3", timeout=30000)
        assert (app.uploads / "mine.mp3").read_bytes() == b"mine"
        # The button sends that name: the transcription fails on it (it is no audio) and says so.
        page.get_by_label("cpu").check()
        page.get_by_role("button", name="データファイルの作成").click()
        notice = page.get_by_label("文字起こしコメント")
        expect(notice).to_have_value(re.compile(r"\S"), timeout=120000)
        assert "mine.mp3" in notice.input_value() and "other" not in notice.input_value()
        expect(other_page.get_by_label("処理するファイルを選択")).to_have_value(others[0])
    finally:
        for context in contexts:
            context.close()
        for name in [*others, "mine.mp3"]:
            (app.uploads / name).unlink(missing_ok=True)


def test_a_note_naming_many_lines_of_a_paste_shows_every_one(page, tmp_path):
    """The second help tab's note about lines of a paste in no cue names all sixty of them, and its box
    scrolls inside the window so the last one can be read."""
    english = tmp_path / "talk.srt"
    english.write_text("1\n00:00:01,000 --> 00:00:02,000\nYes.\n", encoding="utf-8")
    page.get_by_role("tab", name="翻訳お手伝い②", exact=True).click()
    upload = page.locator(".block", has_text="Upload file")
    upload.locator("input[type=file]").set_input_files(str(english))
    expect(upload).to_contain_text("talk.srt", timeout=30000)
    remarks = "".join(f"メモ{k}です\n" for k in range(1, 61))
    page.get_by_label("Translated text").fill(remarks + "\n1\n00:00:01,000 --> 00:00:02,000\nはい。\n")
    page.get_by_role("button", name="翻訳ファイル作成", exact=True).click()
    note = page.get_by_test_id("toast-body").filter(has_text="字幕に入っていません")
    expect(note).to_contain_text("60行目「メモ60です」", timeout=60000)
    expect(note).not_to_contain_text("ほか")
    assert note.evaluate("e => e.scrollHeight > e.clientHeight"), "a long note is cut, not scrolled"
    note.evaluate("e => { e.scrollTop = e.scrollHeight; }")
    box = note.bounding_box()
    assert box["y"] >= 0 and box["y"] + box["height"] <= 1000, box  # inside the window
