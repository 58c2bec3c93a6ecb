"""Every module makes its run folders under tempfile.gettempdir() through one helper."""

import os
import tempfile

import pytest

from conftest import ROOT
from tab1 import scribe_ops as s
from tab3 import pairsheet_ops as p
from tab5 import office_ops as o
from tab7 import regroup_ops as r
from tab8 import kuten_ops as k

SRT = "1\n00:00:01,000 --> 00:00:02,000\nHello.\n\n"


def write(folder, name, text):
    path = folder / name
    path.write_text(text, encoding="utf-8")
    return str(path)


def regrouping(d, _):
    for name in ("dot_manager.csv", "replacements.csv"):
        write(d, name, "find,replace\n")
    return r.process_file(write(d, "talk.srt", SRT))


def reassembly(d, monkeypatch):
    regrouped = write(d, "talk_ed.srt", SRT)
    monkeypatch.chdir(ROOT)  # the dictionaries live in the application's folder
    return r.vtt_translate("talk.srt", "1\n00:00:01,000 --> 00:00:02,000\nこんにちは。\n", regrouped)


def transcription(d, monkeypatch):
    monkeypatch.setenv("APP_CONTENT_ROOT", str(d / "content"))
    uploads = d / "content" / "drive" / "My Drive" / "whisper_uploads"
    uploads.mkdir(parents=True)
    write(uploads, "talk.mp3", "media")
    return s.run_with_progress("talk.mp3", "tiny.en", "int8", "English", 1, False, "cpu", progress=print)


CALLS = {
    "transcription": transcription,
    "scribe workbook": lambda d, _: s.create_excel_from_srt_c(SRT, "talk"),
    "office workbook": lambda d, _: o.create_excel_from_srt_c([], "talk_srt.xlsx"),
    "office documents": lambda d, _: o.process_doc_files([write(d, "talk.srt", SRT)]),
    "pairsheet workbook": lambda d, _: (
        write(d, "replacements.csv", "AI,A.I.\n"),
        p.create_excel_from_srt(english_path=write(d, "talk.srt", SRT)),
    ),
    "regrouping": regrouping,
    "reassembly": reassembly,
    "caption split": lambda d, _: k.process_files([write(d, "talk.srt", SRT)]),
}


@pytest.mark.parametrize("call", CALLS.values(), ids=CALLS.keys())
def test_a_temporary_directory_that_cannot_be_encoded_raises_a_unicode_error(tmp_path, monkeypatch, call):
    monkeypatch.chdir(tmp_path)
    runs = tmp_path / "runs"
    runs.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(runs / "\udcff"))
    with pytest.raises(UnicodeEncodeError):
        call(tmp_path, monkeypatch)
    assert os.listdir(runs) == []
