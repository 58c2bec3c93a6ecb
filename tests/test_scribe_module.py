"""tab1.scribe_ops as a module: environment variable, bound names, signatures, the default tracker."""

import importlib
import inspect
import os
import subprocess
import sys

import pytest

import tab1.scribe_ops as t1
from conftest import ROOT

SIGNATURES = {
    "get_audio_duration": "(filepath, output_dir=DEFAULT)",
    "format_timestamp": "(seconds)",
    "parse_srt_c": "(srt_content)",
    "dataframe_to_html_table": "(df)",
    "create_excel_from_srt_c": "(srt_content, input_file_name)",
    "transcribe": "(queue, File, Model, Computing, Lang, BeamSize, VadFilter, device)",
    "run_with_progress": "(File, Model, Computing, Lang, BeamSize, VadFilter, device, progress=DEFAULT)",
}


def run_python(code, env_extra=None, drop=("APP_CONTENT_ROOT", "KMP_DUPLICATE_LIB_OK")):
    env = {k: v for k, v in os.environ.items() if k not in drop}
    env.update(env_extra or {})
    done = subprocess.run([sys.executable, "-c", code], cwd=ROOT, env=env, capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    return done.stdout


@pytest.mark.parametrize("name", list(SIGNATURES))
def test_functions_expose_parameters_like_python_functions(name):
    fn = getattr(t1, name)
    sig = inspect.signature(fn)
    text = (
        "("
        + ", ".join(p.name + ("=DEFAULT" if p.default is not p.empty else "") for p in sig.parameters.values())
        + ")"
    )
    assert text == SIGNATURES[name]
    assert all(p.kind is p.POSITIONAL_OR_KEYWORD for p in sig.parameters.values())
    assert fn.__name__ == name and fn.__module__ == "tab1.scribe_ops"


def test_the_wav_folder_is_placed_when_the_call_runs(tmp_path):
    # The default reads as it is documented; APP_CONTENT_ROOT set after the
    # import (as a script or a test sets it) still decides where the WAV goes.
    mp3 = tmp_path / "talk.mp3"
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=duration=0.5", str(mp3)], check=True)
    code = (
        "import inspect, os, sys, tab1.scribe_ops as t\n"
        "print(inspect.signature(t.get_audio_duration).parameters['output_dir'].default)\n"
        "os.environ['APP_CONTENT_ROOT'] = sys.argv[1]\n"
        "print(t.get_audio_duration(sys.argv[2])[1])\n"
    )
    env = {k: v for k, v in os.environ.items() if k != "APP_CONTENT_ROOT"}
    done = subprocess.run(
        [sys.executable, "-c", code, str(tmp_path / "later"), str(mp3)],
        cwd=ROOT,
        env=env,
        capture_output=True,
        text=True,
    )
    assert done.returncode == 0, done.stderr
    default, wav = done.stdout.splitlines()[-2:]
    assert default == "/content/temp_wav_files"
    assert wav == str(tmp_path / "later" / "temp_wav_files" / "talk.wav") and os.path.isfile(wav)


def test_progress_default_is_one_gradio_tracker_that_gradio_finds():
    import gradio as gr
    from gradio.helpers import special_args

    again = importlib.import_module("tab1.scribe_ops")
    assert again is t1
    default = inspect.signature(t1.run_with_progress).parameters["progress"].default
    assert isinstance(default, gr.Progress)
    assert inspect.signature(again.run_with_progress).parameters["progress"].default is default
    inputs, progress_index, *_ = special_args(t1.run_with_progress, inputs=list("abcdefg"))
    assert progress_index == 7 and inputs[7] is default


def test_environment_variable_is_set_for_the_process_and_its_children():
    code = (
        "import os, subprocess, sys; import tab1.scribe_ops;"
        "print(os.environ['KMP_DUPLICATE_LIB_OK']);"
        "print(subprocess.run([sys.executable, '-c', 'import os; print(os.environ[\"KMP_DUPLICATE_LIB_OK\"])'],"
        " capture_output=True, text=True).stdout.strip())"
    )
    assert run_python(code).split() == ["TRUE", "TRUE"]


def test_environment_variable_stays_set_when_a_later_import_fails(tmp_path):
    (tmp_path / "ffmpeg.py").write_text("raise ImportError('no ffmpeg here')\n")
    code = (
        f"import os, sys; sys.path.insert(0, {str(tmp_path)!r})\n"
        "try:\n    import tab1.scribe_ops\nexcept ImportError as e:\n    print('failed:', e)\n"
        "print(os.environ.get('KMP_DUPLICATE_LIB_OK'))"
    )
    assert run_python(code).splitlines() == ["failed: no ffmpeg here", "TRUE"]


def test_bound_names_are_the_libraries_the_functions_use():
    import csv
    import datetime
    import json
    import multiprocessing
    import re
    import shutil
    import tempfile
    import traceback
    import zipfile

    import ctranslate2
    import docx
    import ffmpeg
    import gradio
    import openpyxl.styles
    import pandas
    import tqdm
    from faster_whisper import WhisperModel

    expected = {
        "os": os,
        "tempfile": tempfile,
        "json": json,
        "gr": gradio,
        "WhisperModel": WhisperModel,
        "zipfile": zipfile,
        "Document": docx.Document,
        "re": re,
        "Alignment": openpyxl.styles.Alignment,
        "Font": openpyxl.styles.Font,
        "PatternFill": openpyxl.styles.PatternFill,
        "pd": pandas,
        "tqdm": tqdm.tqdm,
        "datetime": datetime.datetime,
        "traceback": traceback,
        "ctranslate2": ctranslate2,
        "csv": csv,
        "shutil": shutil,
        "ffmpeg": ffmpeg,
        "Process": multiprocessing.Process,
        "Queue": multiprocessing.Queue,
    }
    for name, obj in expected.items():
        assert getattr(t1, name) is obj, name


def test_importing_the_modules_starts_no_process():
    code = (
        "import glob, multiprocessing, os\n"
        "import multiprocessing.forkserver as fs, multiprocessing.resource_tracker as rt\n"
        "import tab8.kuten_ops, tab7.regroup_ops, tab1.scribe_ops\n"
        "children = [c for f in glob.glob(f'/proc/{os.getpid()}/task/*/children') for c in open(f).read().split()]\n"
        "print(children, multiprocessing.active_children(), fs._forkserver._forkserver_pid, rt._resource_tracker._pid)"
    )
    assert run_python(code).strip() == "[] [] None None"
