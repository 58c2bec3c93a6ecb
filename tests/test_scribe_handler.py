"""run_with_progress with a scripted worker in the child process: messages, ZIP bundles, the thirteen values.

The worker's child is not a fork of the test process, so the scripted worker
and its steps are module-level functions (or partials of them) that the child
finds by name.
"""

import functools
import json
import os
import signal
import time
import zipfile

import pytest

import tab1.scribe_ops as t1

SRT_PRE = (
    '<pre style="white-space: pre-wrap; overflow-y: auto; height: 400px; word-wrap: break-word; '
    'padding: 10px; font-family: inherit; font-size: inherit;">'
)
TEXT_PRE = SRT_PRE.replace("overflow-y: auto", "overflow-y:auto")
SRT = "1\n00:00:00,000 --> 00:00:01,500\nA <b>bold</b> & true claim.\n\n2\n00:00:01,500 --> 00:00:02,000\nYes?\n\n"
NR = "A <b>bold</b> & true claim. Yes?"
R = "A <b>bold</b> & true claim.\nYes?\n"
NOTICE = "長時間(>60秒）のセグメントはありません。"
FAILED = ("", "", "", [], [], "", "", "", "", "", "", [])


@pytest.fixture
def place(tmp_path, monkeypatch):
    """Upload folder under a relocated /content, a private temporary directory, an upload."""
    import tempfile

    monkeypatch.setenv("APP_CONTENT_ROOT", str(tmp_path / "content"))
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path / "tmp"))
    (tmp_path / "tmp").mkdir()
    uploads = tmp_path / "content" / "drive" / "My Drive" / "whisper_uploads"
    uploads.mkdir(parents=True)
    (uploads / "talk.mp3").write_bytes(b"media")
    (tmp_path / "out").mkdir()

    # A hang guard only: a handler that waits forever fails the test instead of stalling the run.
    def hang(*_):
        raise TimeoutError("the handler did not return")

    previous = signal.signal(signal.SIGALRM, hang)
    signal.alarm(120)
    yield tmp_path
    signal.alarm(0)
    signal.signal(signal.SIGALRM, previous)


def write_outputs(out, stem="talk"):
    files = {".json": "[]", ".srt": SRT, "_R.txt": R, "_NR.txt": NR, "_txtnr.docx": "nr-doc", "_txtr.docx": "r-doc"}
    paths = {}
    for suffix, content in files.items():
        path = os.path.join(out, stem + suffix)
        with open(path, "w", encoding="utf-8") as f:
            f.write(content)
        paths[suffix] = path
    return [
        stem,
        paths[".json"],
        paths[".srt"],
        paths["_R.txt"],
        paths["_NR.txt"],
        paths["_txtnr.docx"],
        paths["_txtr.docx"],
        NOTICE,
    ]


def scripted_transcribe(out, script, queue, File, Model, Computing, Lang, BeamSize, VadFilter, device):
    with open(os.path.join(out, "args.json"), "w") as f:
        json.dump([File, Model, Computing, Lang, BeamSize, VadFilter, device], f)
    paths = write_outputs(out)
    for step in script:
        if callable(step):
            step()
        else:
            queue.put(("result", paths) if step == "result" else step)


def scripted(out, script):
    """A worker that records its arguments, writes the result files and posts `script`."""
    return functools.partial(scripted_transcribe, out, script)


def run(place, script, monkeypatch, **kw):
    monkeypatch.setattr(t1, "transcribe", scripted(str(place / "out"), script))
    calls = []
    values = t1.run_with_progress("talk.mp3", "tiny.en", "int8", "英語", 5, True, "cpu", progress=calls.append, **kw)
    return values, calls


def mark_ended(place):
    time.sleep(0.5)
    (place / "out" / "ended").write_text("")


def ended_marker(place):
    return functools.partial(mark_ended, place)


def test_success_gives_the_thirteen_values(place, monkeypatch):
    script = [
        ("progress", 0),
        ("unknown", 1),
        ("progress", 0.37),
        ("progress", 1),
        "result",
        ("done", None),
        ended_marker(place),
    ]
    values, calls = run(place, script, monkeypatch)
    out = place / "out"
    assert (out / "ended").exists()  # returned only after the child's end
    assert calls == [0, 0.37, 1]
    upload = str(place / "content" / "drive" / "My Drive" / "whisper_uploads" / "talk.mp3")
    assert json.loads((out / "args.json").read_text()) == [upload, "tiny.en", "int8", "英語", 5, True, "cpu"]

    assert len(values) == 13
    (notice, srt, nr, r, main_files, doc_files, html_srt, html_nr, html_r, stem, srt_path, table, restore) = values
    assert (notice, srt, nr, r, stem) == (NOTICE, SRT, NR, R, "talk")

    def p(suffix):
        return str(out / ("talk" + suffix))

    run_folder = os.path.dirname(main_files[4])
    assert os.path.dirname(run_folder) == str(place / "tmp")
    assert main_files == [p(".json"), p(".srt"), p("_NR.txt"), p("_R.txt"), os.path.join(run_folder, "talk_core.zip")]
    assert doc_files[1:] == [p("_txtnr.docx"), p("_txtr.docx"), os.path.join(run_folder, "talk_office_en.zip")]
    assert doc_files[0].endswith(os.sep + "talk_srt.xlsx") and os.path.exists(doc_files[0])
    assert srt_path == p(".srt") and restore == [p(".json"), p(".srt")]

    escaped = "A &lt;b&gt;bold&lt;/b&gt; &amp; true claim."
    assert html_srt == SRT_PRE + SRT.replace("-->", "--&gt;").replace("A <b>bold</b> & true claim.", escaped) + "</pre>"
    assert html_nr == TEXT_PRE + escaped + " Yes?</pre>"
    assert html_r == TEXT_PRE + escaped + "\nYes?\n</pre>"

    import pandas as pd

    df = pd.read_excel(doc_files[0])
    expected_table = t1.dataframe_to_html_table(df)
    assert table == (
        '\n        <div class="my-table-container">\n            ' + expected_table + "\n        </div>\n    "
    )

    for zip_path, members in [
        (main_files[4], [p(".json"), p(".srt"), p("_R.txt"), p("_NR.txt")]),
        (doc_files[3], doc_files[:3]),
    ]:
        with zipfile.ZipFile(zip_path) as z:
            assert z.testzip() is None
            assert [i.filename for i in z.infolist()] == [os.path.basename(m) for m in members]
            assert all(i.compress_type == zipfile.ZIP_STORED for i in z.infolist())
            for info, member in zip(z.infolist(), members, strict=True):
                with open(member, "rb") as f:
                    assert z.read(info) == f.read()


def test_default_tracker_is_used_when_none_is_given(place, monkeypatch):
    monkeypatch.setattr(t1, "transcribe", scripted(str(place / "out"), [("progress", 0.5), "result", ("done", None)]))
    values = t1.run_with_progress("talk.mp3", "tiny.en", "int8", "英語", 5, True, "cpu")
    assert values[0] == NOTICE and values[9] == "talk"


@pytest.mark.parametrize(
    "script, notice",
    [
        (
            [("error", "Cudaが選択されていますが、利用できません。"), "result", ("done", None)],
            "文字起こしに失敗しました: Cudaが選択されていますが、利用できません。",
        ),
        ([("progress", 0), "result", ("error", None), ("done", None)], "文字起こしに失敗しました。"),
        ([("progress", 0), ("error", "line one\nline two")], "文字起こしに失敗しました: line one line two"),
    ],
)
def test_error_gives_the_failure_values_after_the_child_ended(place, monkeypatch, script, notice):
    values, _ = run(place, script + [ended_marker(place)], monkeypatch)
    assert values == (notice,) + FAILED
    assert (place / "out" / "ended").exists()


def test_a_failure_stays_on_the_page_and_names_files_without_the_servers_folders(place, monkeypatch, page_warnings):
    shown = []
    monkeypatch.setattr("gradio.Warning", lambda message, **kw: shown.append((message, kw)))
    uploads = place / "content" / "drive" / "My Drive" / "whisper_uploads"
    wavs, run_folder = place / "content" / "temp_wav_files", place / "tmp" / "tempdir_20260101000000"
    reason = f"the media could not be converted to WAV: {uploads}/talk.mp3 ({wavs}/talk.wav, {run_folder}/talk.srt)"
    values, _ = run(place, [("error", reason)], monkeypatch)
    notice = "文字起こしに失敗しました: the media could not be converted to WAV: talk.mp3 (talk.wav, talk.srt)"
    assert values == (notice,) + FAILED
    # The comment box may be out of view: the notice also stays on the page until it is closed.
    assert shown == [(notice, {"duration": None})]


def test_a_failed_run_leaves_another_runs_wav(place, monkeypatch):
    # Another run of an upload with the same stem converted into the WAV folder.
    wavs = place / "content" / "temp_wav_files"
    wavs.mkdir(parents=True)
    (wavs / "talk.wav").write_bytes(b"another run's")
    values, _ = run(place, [("error", None)], monkeypatch)
    assert values == ("文字起こしに失敗しました。",) + FAILED
    assert (wavs / "talk.wav").read_bytes() == b"another run's"


def die_by_signal():
    os.kill(os.getpid(), signal.SIGKILL)


def raise_error():
    raise RuntimeError("worker set-up failed")


def nothing():
    pass


@pytest.mark.parametrize(
    "ending, abrupt, reason",
    [
        (nothing, False, "the worker ended without a result (exit code 0)"),
        (raise_error, False, "the worker stopped: RuntimeError: worker set-up failed"),
        (functools.partial(os._exit, 3), True, "the worker ended without a result (exit code 3)"),
        (die_by_signal, True, "the worker ended without a result (SIGKILL)"),
    ],
)
def test_child_that_ends_without_a_final_message_says_how(place, monkeypatch, ending, abrupt, reason):
    values, calls = run(place, [("progress", 0), "result", ending], monkeypatch)
    assert values == ("文字起こしに失敗しました: " + reason,) + FAILED
    # an abrupt end may lose what the child had not flushed yet
    assert calls in ([], [0]) if abrupt else calls == [0]


def test_messages_posted_after_the_error_never_block_the_childs_exit(place, monkeypatch):
    big = ("progress", "x" * 65536)
    values, _ = run(place, [("error", None)] + [big] * 40 + [ended_marker(place)], monkeypatch)
    assert values[0] == "文字起こしに失敗しました。" and (place / "out" / "ended").exists()


@pytest.mark.parametrize(
    "message, error", [(5, TypeError), (("progress",), ValueError), (("progress", 1, 2), ValueError)]
)
def test_message_that_is_not_a_pair(place, monkeypatch, message, error):
    with pytest.raises(error, match="unpack"):
        run(place, [message], monkeypatch)


@pytest.mark.parametrize(
    "name", ["missing.mp3", "", ".", "..", "../talk.mp3", "sub/talk.mp3", "folder", "ABSOLUTE", "talk.mp3\0"]
)
def test_only_a_file_directly_in_the_upload_folder_is_accepted(place, monkeypatch, page_warnings, name):
    uploads = place / "content" / "drive" / "My Drive" / "whisper_uploads"
    (uploads / "folder").mkdir()
    (uploads / "sub").mkdir()
    (uploads / "sub" / "talk.mp3").write_bytes(b"media")
    if name == "ABSOLUTE":
        name = str(place / "elsewhere.mp3")
        (place / "elsewhere.mp3").write_bytes(b"media")
    monkeypatch.setattr(t1, "transcribe", scripted(str(place / "out"), [("done", None)]))
    with pytest.raises(FileNotFoundError) as err:
        t1.run_with_progress(name, "tiny.en", "int8", "英語", 5, True, "cpu", progress=print)
    assert str(err.value) == (
        f"「{name}」はアップロードフォルダにありません（文字起こし済みで移動したか、削除されたようです）。"
        f"ファイルを選び直すか、もう一度アップロードしてください。({name} is not in the upload folder: it was "
        "transcribed and moved, or removed. Choose another file or upload it again.)"
    )
    assert page_warnings == [str(err.value)]  # it also stays on the page until closed
    assert os.listdir(place / "tmp") == [] and os.listdir(place / "out") == []


def test_no_file_chosen_says_so(place, page_warnings):
    with pytest.raises(TypeError, match="^ファイルが選択されていません。.*No file chosen") as err:
        t1.run_with_progress(None, "tiny.en", "int8", "英語", 5, True, "cpu")
    assert page_warnings == [str(err.value)]
    assert os.listdir(place / "tmp") == []


def test_other_threads_run_while_the_handler_waits(place, monkeypatch):
    import threading

    order = []
    thread = threading.Thread(target=lambda: (time.sleep(0.3), order.append("other thread ran")))
    thread.start()
    values, _ = run(place, [functools.partial(time.sleep, 1.5), "result", ("done", None)], monkeypatch)
    order.append("handler returned")
    thread.join()
    assert order == ["other thread ran", "handler returned"] and values[0] == NOTICE


def record_caller(out):
    with open(os.path.join(out, "caller.json"), "w") as f:
        json.dump([os.environ.get("CALLER_SETTING"), "CALLER_GONE" in os.environ, os.getcwd()], f)


def test_the_worker_takes_on_the_callers_environment_and_folder_at_the_call(place, monkeypatch):
    monkeypatch.setenv("CALLER_GONE", "set when the server started")
    t1._start_worker_server()
    monkeypatch.delenv("CALLER_GONE")
    monkeypatch.setenv("CALLER_SETTING", "set after the server started")
    monkeypatch.chdir(place / "out")
    values, _ = run(
        place, [functools.partial(record_caller, str(place / "out")), "result", ("done", None)], monkeypatch
    )
    assert values[0] == NOTICE
    caller = json.loads((place / "out" / "caller.json").read_text())
    assert caller == ["set after the server started", False, str(place / "out")]
