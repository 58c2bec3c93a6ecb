"""get_audio_duration with the real ffmpeg: conversion to 16 kHz mono WAV and its duration."""

import os
import shutil
import subprocess
import sys

import ffmpeg
import pytest

import tab1.scribe_ops as t1
from conftest import ROOT


def make_media(path, seconds=1.5, codec_args=()):
    subprocess.run(
        [
            "ffmpeg",
            "-v",
            "error",
            "-y",
            "-f",
            "lavfi",
            "-i",
            f"sine=frequency=440:duration={seconds}",
            "-ac",
            "2",
            "-ar",
            "44100",
            *codec_args,
            str(path),
        ],
        check=True,
    )
    return path


@pytest.fixture(scope="module")
def stereo_mp3(tmp_path_factory):
    path = make_media(tmp_path_factory.mktemp("media") / "talk.mp3")
    stream = ffmpeg.probe(str(path))["streams"][0]
    assert (stream["channels"], stream["sample_rate"]) == (2, "44100")
    return path


def audio_stream(path):
    return ffmpeg.probe(str(path))["streams"][0]


@pytest.mark.parametrize(
    "name, wav_name",
    [
        ("Talk.mp3", "Talk.wav"),
        ("a.b.mp3", "a.b.wav"),
        ("clip", "clip.wav"),
        (".hidden", ".hidden.wav"),
        ("talk.WAV", "talk.wav"),
    ],
)
def test_converts_to_mono_16k_wav_named_by_the_stem(tmp_path, stereo_mp3, name, wav_name):
    src = tmp_path / "in" / name
    src.parent.mkdir()
    if name.endswith(".WAV"):
        make_media(src, codec_args=("-f", "wav"))
    else:
        shutil.copy(stereo_mp3, src)
    out = tmp_path / "deep" / "wav"
    duration, wav = t1.get_audio_duration(str(src), str(out))
    assert wav == str(out / wav_name)
    assert sorted(os.listdir(out)) == [wav_name]
    stream = audio_stream(wav)
    assert (stream["codec_name"], stream["channels"], stream["sample_rate"]) == ("pcm_s16le", 1, "16000")
    assert isinstance(duration, float) and duration == float(stream["duration"])
    assert duration == pytest.approx(1.5, abs=0.1)


def test_wav_input_is_used_in_place(tmp_path):
    src = make_media(tmp_path / "talk.wav", seconds=1.0, codec_args=("-f", "wav"))
    out = tmp_path / "missing" / "wav"
    duration, wav = t1.get_audio_duration(str(src), output_dir=str(out))
    assert wav == str(src) and duration == float(audio_stream(src)["duration"])
    assert out.is_dir() and os.listdir(out) == []


def test_existing_wav_of_the_same_stem_is_replaced(tmp_path, stereo_mp3):
    out = tmp_path / "wav"
    out.mkdir()
    (out / "talk.wav").write_bytes(b"old")
    _, wav = t1.get_audio_duration(str(stereo_mp3), str(out))
    assert wav == str(out / "talk.wav") and audio_stream(wav)["channels"] == 1
    assert os.listdir(out) == ["talk.wav"]


@pytest.mark.parametrize("content", [b"this is not media\n", None])
def test_unreadable_input_prints_one_line_and_gives_none(tmp_path, capsys, content):
    src = tmp_path / "broken.mp3"
    if content is not None:
        src.write_bytes(content)
    out = tmp_path / "wav"
    assert t1.get_audio_duration(str(src), str(out)) == (None, None)
    printed = capsys.readouterr()
    assert printed.out == f"Error processing file {src}: ffmpeg error (see stderr output for detail)\n"
    assert str(src) in printed.err  # ffmpeg's own words
    assert os.listdir(out) == []  # nothing half-written is left behind


def test_keys_on_the_callers_input_do_not_reach_ffmpeg(tmp_path):
    # "q" on its input would end ffmpeg's conversion at once, as a success
    # with a WAV of what it had written.
    src = make_media(tmp_path / "talk.mp3", seconds=20)
    code = "import sys, tab1.scribe_ops as t; print(t.get_audio_duration(sys.argv[1], sys.argv[2])[0])"
    done = subprocess.run(
        [sys.executable, "-c", code, str(src), str(tmp_path / "wav")],
        input="q\n" * 50,
        cwd=ROOT,
        capture_output=True,
        text=True,
        check=True,
    )
    assert float(done.stdout.splitlines()[-1]) == pytest.approx(20, abs=0.1)
    assert done.stderr == ""  # neither banner nor statistics


def test_missing_ffmpeg_program(tmp_path, capsys, stereo_mp3, monkeypatch):
    monkeypatch.setenv("PATH", str(tmp_path))
    assert t1.get_audio_duration(str(stereo_mp3), str(tmp_path / "wav")) == (None, None)
    assert capsys.readouterr().out.startswith(f"Error processing file {stereo_mp3}: [Errno 2] No such file")


class ProbeOnly:
    """ffmpeg-python with a fixed ffprobe report."""

    def __init__(self, report):
        self.report = report

    def probe(self, path):
        return self.report


@pytest.mark.parametrize(
    "report, result",
    [
        ({"streams": [{"codec_type": "audio"}]}, 0.0),
        ({"streams": [{"index": 0}, {"duration": "2.5"}, {"duration": "9"}]}, 2.5),
        ({"format": {}}, None),
        ({"streams": [{"duration": "N/A"}]}, None),
    ],
)
def test_duration_from_the_first_stream_that_has_one(tmp_path, capsys, monkeypatch, report, result):
    monkeypatch.setattr(t1, "ffmpeg", ProbeOnly(report))
    got = t1.get_audio_duration("x/talk.wav", str(tmp_path))
    if result is None:
        assert got == (None, None) and capsys.readouterr().out.startswith("Error processing file x/talk.wav: ")
    else:
        assert got == (result, "x/talk.wav") and capsys.readouterr().out == ""


def test_default_folder_is_the_wav_folder(tmp_path, stereo_mp3):
    code = f"import tab1.scribe_ops as t;d, w = t.get_audio_duration({str(stereo_mp3)!r}); print(w)"
    env = dict(os.environ, APP_CONTENT_ROOT=str(tmp_path / "content"))
    done = subprocess.run([sys.executable, "-c", code], cwd=ROOT, env=env, capture_output=True, text=True, check=True)
    assert done.stdout.splitlines()[-1] == str(tmp_path / "content" / "temp_wav_files" / "talk.wav")
