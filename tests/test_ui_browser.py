"""The launched application in a real browser: header, tabs, and the caption-splitting
road from upload to download."""
import os
import socket
import subprocess
import sys
import time
import urllib.request

import pytest
from playwright.sync_api import expect, sync_playwright

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHROMIUM = "/usr/bin/chromium"
TAB_TITLES = ["文字起こし", "翻訳お手伝い①", "配布字幕の再編", "翻訳お手伝い②", "whisperファイルの復活",
              "Word/Excel↔SRT/VTT/TXT", "日本語srt/vttの句点分割", "SRT/VTT→Excel(2言語)", "LICENSES"]
SCREENSHOT = os.path.join("/tmp", "ui_browser_page.png")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture(scope="module")
def app_url(tmp_path_factory):
    work = tmp_path_factory.mktemp("app")
    port = free_port()
    env = dict(os.environ, APP_CONTENT_ROOT=str(work / "content"), GRADIO_SERVER_NAME="127.0.0.1",
               GRADIO_SERVER_PORT=str(port), GRADIO_ANALYTICS_ENABLED="False")
    log = open(work / "server.log", "w+b")  # noqa: SIM115 - the server writes to it until the end
    server = subprocess.Popen([sys.executable, os.path.join(ROOT, "app.py")], cwd=str(work), env=env,
                              stdout=log, stderr=subprocess.STDOUT)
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
        yield url, uploads
    finally:
        server.terminate()
        try:
            server.wait(timeout=20)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
        log.close()


def test_page_in_the_browser(app_url, tmp_path):
    url, uploads = app_url
    media = tmp_path / "talk (1).mp3"
    media.write_bytes(b"not really audio")
    captions = tmp_path / "lecture_ja.srt"
    captions.write_text("1\n00:00:00,000 --> 00:00:06,000\n今日は晴れです。明日は雨ですか？\n\n", encoding="utf-8")
    with sync_playwright() as p:
        browser = p.chromium.launch(executable_path=CHROMIUM, args=[
            "--no-sandbox", "--disable-background-networking", "--disable-component-update", "--disable-sync"])
        try:
            page = browser.new_page(viewport={"width": 1600, "height": 1000})
            page.goto(url)
            heading = page.locator("h1", has_text="Tovanic web")
            expect(heading).to_be_visible(timeout=60000)
            assert heading.inner_text().strip() == "Tovanic web\u3000- Transcribe & Edit -"
            assert heading.evaluate("e => getComputedStyle(e).color") == "rgb(0, 0, 139)"  # darkblue
            assert page.get_by_role("tab").all_inner_texts() == TAB_TITLES
            page.screenshot(path=SCREENSHOT)
            copy = page.locator(".block", has_text="SRTファイルの内容を表示").get_by_role("button", name="Copy")
            expect(copy).to_be_visible()
            reset = page.locator(".block", has_text="ビームサイズ").get_by_role("button", name="Reset to default value")
            expect(reset).to_be_visible()

            # Transcription tab: an upload lands in the upload folder (under the name the
            # framework gives it) and becomes the selected entry of the file list.
            page.locator(".block", has_text="ファイルをアップロードしてね").locator("input[type=file]").set_input_files(
                str(media))
            expect(page.get_by_label("処理するファイルを選択")).to_have_value("talk (1).mp3", timeout=30000)
            assert os.listdir(uploads) == ["talk (1).mp3"]
            assert (uploads / "talk (1).mp3").read_bytes() == b"not really audio"

            # Caption splitting: upload, split, and the split file is offered for download.
            page.get_by_role("tab", name="日本語srt/vttの句点分割").click()
            upload = page.locator(".block", has_text="Upload SRT/VTT Files").locator("input[type=file]")
            upload.set_input_files(str(captions))
            expect(page.locator(".block", has_text="Upload SRT/VTT Files").get_by_text("lecture_ja.srt")).to_be_visible(
                timeout=30000)
            page.get_by_role("button", name="句点分割").click()
            download = page.locator(".block", has_text="Download SRT/VTT Files").locator('a[href$="/lecture_sp_ja.srt"]')
            expect(download).to_be_visible(timeout=60000)
            split = page.request.get(download.get_attribute("href")).text()
            assert "今日は晴れです。\n" in split and "明日は雨ですか？\n" in split
            assert split.count(" --> ") == 2
        finally:
            browser.close()
