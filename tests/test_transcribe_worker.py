"""The transcription worker run in-process with a scripted recognizer.

The worker looks WhisperModel, get_audio_duration, tqdm, ctranslate2 and the
other bound names up on the module when it runs, so each test places its own
stand-ins there and reads the files and queue messages the worker leaves.
"""

import json
import multiprocessing
import os
import re
import subprocess
import tempfile
import types
import typing

import docx
import pytest

from tab1 import scribe_ops as t1

REAL_GET_AUDIO_DURATION = t1.get_audio_duration

CUDA_MISSING = "Cudaが選択されていますが、利用できません。"
LONG = "60秒以上のセグメントが見つかりました。ピリオド付加をご検討下さい"
NOT_LONG = "長時間(>60秒）のセグメントはありません。"


class ListQueue:
    def __init__(self):
        self.messages = []

    def put(self, item):
        self.messages.append(item)


def seg(end, *words):
    """A recognised segment ending at `end` with (start, end, text) words."""
    return types.SimpleNamespace(
        end=end, words=[types.SimpleNamespace(start=s, end=e, word=w, probability=0.9) for s, e, w in words]
    )


def segs_of(words):
    """One segment per word: the simplest way to script a word list."""
    return [seg(e, (s, e, w)) for s, e, w in words]


class Recognizer:
    """Stands in for faster-whisper's WhisperModel; records how it was used."""

    def __init__(self, segments, fail_load=None, fail_call=None):
        self.segments = segments
        self.fail_load = fail_load
        self.fail_call = fail_call
        self.constructed = []
        self.calls = []

    def __call__(self, model, **kw):
        self.constructed.append((model, kw))
        if self.fail_load:
            raise self.fail_load
        return self

    def transcribe(self, path, **kw):
        self.calls.append((path, kw))
        if self.fail_call:
            raise self.fail_call
        return iter(self.segments), types.SimpleNamespace(language=kw.get("language"))


class Run:
    """One worker run with its folders, stand-ins and results."""

    def __init__(self, root, monkeypatch):
        self.root = root
        self.content = root / "content"
        self.uploads = self.content / "drive" / "My Drive" / "whisper_uploads"
        self.finished = self.content / "drive" / "My Drive" / "whisper_finished"
        self.wavs = self.content / "temp_wav_files"
        self.tmp = root / "tmp"
        self.cwd = root / "cwd"
        for d in (self.uploads, self.tmp, self.cwd):
            d.mkdir(parents=True)
        monkeypatch.setenv("APP_CONTENT_ROOT", str(self.content))
        monkeypatch.setattr(tempfile, "tempdir", str(self.tmp))
        monkeypatch.chdir(self.cwd)
        self.monkeypatch = monkeypatch
        self.dictionaries("", "")
        self.duration = 8.0
        self.converted = []
        monkeypatch.setattr(t1, "get_audio_duration", self.convert)

    def dictionaries(self, replacements, dots):
        (self.cwd / "replacements_tr.csv").write_text(replacements, encoding="utf-8", newline="")
        (self.cwd / "dot_replacements_tr.csv").write_text(dots, encoding="utf-8", newline="")

    def convert(self, filepath):
        """Like get_audio_duration: a WAV in the WAV folder, or a .wav upload in place."""
        self.converted.append(filepath)
        if self.duration is None:
            print("Error processing file " + filepath + ": scripted failure")
            return None, None
        if filepath.endswith(".wav"):
            return self.duration, filepath
        self.wavs.mkdir(parents=True, exist_ok=True)
        wav = self.wavs / (os.path.splitext(os.path.basename(filepath))[0] + ".wav")
        wav.write_bytes(b"RIFF")
        return self.duration, str(wav)

    def go(self, segments=(), name="talk.mp4", lang="英語", device="cpu", recognizer=None, queue=None, media=b"media"):
        self.upload = self.uploads / name
        self.media = media
        self.upload.write_bytes(media)
        self.recognizer = recognizer or Recognizer(segments)
        self.monkeypatch.setattr(t1, "WhisperModel", self.recognizer)
        self.queue = queue or ListQueue()
        result = t1.transcribe(self.queue, str(self.upload), "tiny", "int8", lang, 5, True, device)
        assert result is None
        return self.queue.messages

    @property
    def paths(self):
        return next(d for k, d in self.queue.messages if k == "result")

    def read(self, index):
        with open(self.paths[index], encoding="utf-8", newline="") as f:
            return f.read()

    def run_folders(self):
        return sorted(p.name for p in self.tmp.iterdir())


@pytest.fixture
def run(tmp_path, monkeypatch):
    return Run(tmp_path, monkeypatch)


def kinds(messages):
    return [k for k, _ in messages]


# ---------------------------------------------------------------- success road


def test_success_files_messages_and_move(run, capsys):
    words = [(0.0, 0.4, " Hello"), (0.5, 0.9, " world."), (1.0, 1.2, " Bye.")]
    messages = run.go(segs_of(words), name="Lecture 01.mp4")
    assert messages[:3] == [("progress", 0), ("progress", 1.2 / 8.0), ("progress", 1)]
    assert kinds(messages)[3:] == ["result", "done"]
    paths = run.paths
    assert len(paths) == 8 and paths[0] == "Lecture 01"
    folder = os.path.dirname(paths[1])
    assert os.path.basename(folder).startswith("tempdir_") and os.path.dirname(folder) == str(run.tmp)
    suffixes = [".json", ".srt", "_R.txt", "_NR.txt", "_txtnr.docx", "_txtr.docx"]
    assert paths[1:7] == [os.path.join(folder, "Lecture 01" + s) for s in suffixes]
    assert os.path.exists(os.path.join(folder, "Lecture 01_srt.docx"))
    assert paths[7] == NOT_LONG
    # The upload moved into the finished folder; the converted WAV is gone.
    assert not run.upload.exists()
    assert (run.finished / "Lecture 01.mp4").read_bytes() == b"media"
    assert list(run.wavs.iterdir()) == []
    out = capsys.readouterr().out
    assert "using:cpu\n" in out
    assert f"{run.upload} を {run.finished} に移動しました\n" in out


@pytest.mark.parametrize("lang, code", [("日本語", "ja"), ("英語", "en"), (None, "en"), ("Japanese", "en")])
def test_model_and_transcription_call(run, lang, code):
    run.go([], lang=lang)
    rec = run.recognizer
    assert rec.constructed == [("tiny", {"device": "cpu", "compute_type": "int8"})]
    assert rec.calls == [
        (
            str(run.wavs / "talk.wav"),
            {
                "word_timestamps": True,
                "beam_size": 5,
                "initial_prompt": "Hello, I am Odrin.",
                "language": code,
                "vad_filter": True,
            },
        )
    ]


def test_wav_upload_is_read_in_place(run):
    messages = run.go(segs_of([(0.0, 1.0, " Hi.")]), name="memo.wav")
    assert kinds(messages)[-1] == "done"
    assert run.recognizer.calls[0][0] == str(run.upload)
    assert run.paths[0] == "memo"
    assert (run.finished / "memo.wav").read_bytes() == b"media"
    assert not run.wavs.exists() or list(run.wavs.iterdir()) == []


@pytest.mark.parametrize(
    "name, there, moved_as",
    [
        ("memo.wav", ["memo.wav"], "memo_2.wav"),
        ("water talk.mp3", ["water talk.mp3", "water talk_2.mp3"], "water talk_3.mp3"),
    ],
)
def test_a_finished_recording_of_the_same_name_is_kept(run, name, there, moved_as):
    # A recording of the same name finished a week ago: the new one takes a
    # numbered name, as run folders do, and the notice says so.
    run.finished.mkdir(parents=True)
    for earlier in there:
        (run.finished / earlier).write_bytes(b"earlier")
    messages = run.go(segs_of([(0.0, 1.0, " Hi.")]), name=name)
    assert kinds(messages)[-1] == "done"
    assert sorted(os.listdir(run.finished)) == sorted([*there, moved_as])
    assert all((run.finished / earlier).read_bytes() == b"earlier" for earlier in there)
    assert (run.finished / moved_as).read_bytes() == b"media"
    assert run.paths[7] == (
        NOT_LONG + f"\n完了フォルダに同じ名前の「{name}」があるため、アップロードしたファイルは「{moved_as}」として"
        f"完了フォルダに移しました（前のファイルはそのままです）。({name} is in the finished folder already: the upload "
        f"was moved there as {moved_as}, and the earlier file kept.)"
    )


@pytest.mark.parametrize(
    "segments", [[], [seg(4.0)], [seg(2.0, (0.0, 1.0, " "), (1.0, 2.0, ""))]], ids=["none", "no words", "blank words"]
)
def test_no_words_end_the_run_without_files(run, capsys, segments):
    # Silence, a tone or music: no empty transcript passes for a result, and the upload stays.
    messages = run.go(segments, name="quiet talk.mp4")
    reason = (
        "「quiet talk.mp4」から言葉を聞き取れませんでした（無音、音楽や効果音だけ、または音声が別のトラックにある"
        "ファイルかもしれません）。ファイルはアップロードフォルダに残してあります。音声の入ったファイルを選んでください。"
        "(No speech was recognised in quiet talk.mp4: it may be silence, music or sounds only, or have its speech on "
        "another audio track. The file stays in the upload folder; choose a file with speech.)"
    )
    assert messages[-1] == ("error", reason)
    assert_failed_before_output(run, messages)
    assert reason + "\n" in capsys.readouterr().out


# ---------------------------------------------------------------- progress


class Bar:
    """Stands in for tqdm and records the calls."""

    made: typing.ClassVar[list] = []

    def __init__(self, **kw):
        self.kw = kw
        self.calls = []
        Bar.made.append(self)

    def update(self, n):
        self.calls.append(("update", n))

    def set_postfix(self, **kw):
        self.calls.append(("set_postfix", kw))

    def close(self):
        self.calls.append(("close",))


def test_progress_is_paced_in_audio_time(run, monkeypatch):
    Bar.made = []
    monkeypatch.setattr(t1, "tqdm", Bar)
    segments = [seg(end) for end in (0.5, 1.5, 2.0, 2.5)] + [seg(3.0, (2.5, 3.0, " Hi."))]
    messages = run.go(segments)
    assert messages[:4] == [("progress", 0), ("progress", 0.1875), ("progress", 0.3125), ("progress", 1)]
    assert kinds(messages)[4:] == ["result", "done"]
    (bar,) = Bar.made
    assert bar.kw == {"total": 8.0, "unit": "s", "position": 0, "leave": True, "desc": "処理進行状況"}
    assert bar.calls == [
        ("update", 0),
        ("update", 1.5),
        ("set_postfix", {"progress": 18.75}),
        ("update", 1.0),
        ("set_postfix", {"progress": 31.25}),
        ("update", 5.5),
        ("close",),
    ]


@pytest.mark.parametrize("end, reported", [(1.0, True), (0.999, False)])
def test_one_second_threshold(run, end, reported):
    messages = run.go([seg(end)])
    fractions = [d for k, d in messages if k == "progress"]
    assert fractions == ([0, end / 8.0, 1] if reported else [0, 1])


def test_segment_past_the_duration_is_passed_on(run):
    run.duration = 2.0
    messages = run.go([seg(3.0)])
    assert [d for k, d in messages if k == "progress"] == [0, 1.5, 1]


# ---------------------------------------------------------------- word clean-up and dictionaries


@pytest.mark.parametrize(
    "tokens, expected",
    [
        (
            [(0.0, 0.5, " Hello"), (0.5, 0.6, ","), (0.7, 1.0, " world"), (1.0, 1.1, ".")],
            [(0.0, 0.6, " Hello,"), (0.7, 1.1, " world.")],
        ),
        ([(0.0, 0.1, "."), (0.2, 0.5, " Hi")], [(0.0, 0.1, "."), (0.2, 0.5, " Hi")]),
        ([(0.0, 0.3, " Hi"), (0.3, 0.4, " .")], [(0.0, 0.3, " Hi"), (0.3, 0.4, " .")]),
        ([(0, 1, " cost"), (1, 2, " 3"), (2, 3, ",000")], [(0.0, 1.0, " cost"), (1.0, 3.0, " 3,000")]),
        ([(0.0, 1.0, " What"), (1.0, 1.1, "?!"), (1.1, 1.2, "...")], [(0.0, 1.2, " What?!...")]),
        (
            [(0.0, 1.0, " wait"), (1.0, 1.1, "\u2026"), (1.1, 1.2, "-")],
            [(0.0, 1.0, " wait"), (1.0, 1.1, "\u2026"), (1.1, 1.2, "-")],
        ),
    ],
)
def test_punctuation_is_glued_onto_the_word_before(run, tokens, expected):
    run.go([seg(3.0, *tokens)])
    data = json.loads(run.read(1))
    assert [(w["start"], w["end"], w["word"]) for w in data] == expected
    assert all(type(w["start"]) is float and type(w["end"]) is float for w in data)


REPLACEMENTS = "colour,color,,,\r\nMr.,Mister,,,\r\n\r\nteh,the, a note,x,y\n"
DOTS = "Mr.,Mr[dot],,,\nU.S.,U[dot]S[dot],,,\n"


@pytest.mark.parametrize(
    "word, json_word, srt_text, nr_text",
    [
        (" colour,", " color,", "color,", "color,"),
        (" colours", " colours", "colours", "colours"),
        (" Colour", " Colour", "Colour", "Colour"),
        (" teh", " the", "the", "the"),
        # The replacement entry for "Mr." never matches (no boundary after the
        # period); the dot entry protects it.
        (" Mr.", " Mr.", "Mr.", "Mr"),
        (" U.S.", " U.S.", "U.S.", "US"),
    ],
)
def test_dictionaries(run, word, json_word, srt_text, nr_text):
    run.dictionaries(REPLACEMENTS, DOTS)
    run.go([seg(2.0, (0.0, 1.0, word), (1.0, 2.0, " next"))])
    assert json.loads(run.read(1))[0]["word"] == json_word
    srt = run.read(2)
    assert srt.split("\n")[2].split(" ")[0] == srt_text
    assert run.read(4) == nr_text + " next"


def test_protected_period_ends_no_cue(run):
    run.dictionaries("", DOTS)
    run.go(segs_of([(0.0, 0.5, " Mr."), (0.6, 1.0, " Smith"), (1.1, 1.5, " left.")]))
    assert run.read(2) == "1\n00:00:00,000 --> 00:00:01,500\nMr. Smith left.\n\n"
    assert run.read(4) == "Mr Smith left."
    assert run.read(3) == "Mr. Smith left.\n"


def test_dictionary_templates_and_empty_find(run):
    run.dictionaries('Hi,<\\g<0>>\\t,,,\n"",X,,,\n', "")
    run.go(segs_of([(0.0, 1.0, " Hi")]))
    assert json.loads(run.read(1))[0]["word"] == " <XHiX>\t"


def test_bom_stays_in_first_entry(run):
    run.dictionaries("\ufeffcolour,color,,,\n", "")
    run.go(segs_of([(0.0, 1.0, " colour")]))
    assert json.loads(run.read(1))[0]["word"] == " colour"


# ---------------------------------------------------------------- JSON bytes


def test_json_bytes_match_json_dump(run):
    words = [
        (0, 1e-05, ' say "hi"'),
        (1e-05, 2.5, " back\\slash"),
        (2.5, 12.34, " 日本語 café"),
        (12.34, 13.0, " ctl\x01\x1f\x7f\b\f\n\r\t"),
        (13.0, 100000000000000000.0, " \u2028end."),
    ]
    run.go([seg(14.0, *words)])
    # Control characters cannot go into a Word document, so the run stops
    # after the JSON; the JSON itself is complete.
    (folder,) = run.tmp.iterdir()
    data = (folder / "talk.json").read_bytes()
    expected = [{"start": float(s), "end": float(e), "word": w} for s, e, w in words]
    assert data == json.dumps(expected, ensure_ascii=False, indent=4).encode("utf-8")


# ---------------------------------------------------------------- cues and SRT


def test_cues_end_at_periods_and_question_marks(run):
    words = [
        (0.0, 0.4, " Hello"),
        (0.5, 0.9, " world."),
        (1.0, 1.3, " How"),
        (1.3, 1.5, " are"),
        (1.5, 2.3, " you?"),
        (61.07, 3725.4567, " Fine"),
    ]
    run.go(segs_of(words))
    assert run.read(2) == (
        "1\n00:00:00,000 --> 00:00:00,900\nHello world.\n\n"
        "2\n00:00:01,000 --> 00:00:02,299\nHow are you?\n\n"
        "3\n00:01:01,070 --> 01:02:05,456\nFine\n\n"
    )


@pytest.mark.parametrize(
    "words, srt, repair",
    [
        (
            [(-0.5, 0.4, " Hello"), (0.5, 0.9, " world.")],
            "1\n00:00:00,000 --> 00:00:00,900\nHello world.\n\n",
            "「talk.srt」: 始まりの時刻が負の字幕は0秒からにしました: #1 (-0:00:00.500 --> 0:00:00.900)。 "
            "(talk.srt: Cues that started before 0 s start at 0 s: #1 (-0:00:00.500 --> 0:00:00.900).)",
        ),
        (
            [(0.0, 0.5, " Hi."), (2.0, 2.0, " Yes.")],
            "1\n00:00:00,000 --> 00:00:00,500\nHi.\n\n2\n00:00:02,000 --> 00:00:03,000\nYes.\n\n",
            "「talk.srt」: 終わりが始まりより後でない字幕は1秒（次の字幕がそれより早く始まるときはその始まりまで）の長さに"
            "しました: #2 (0:00:02.000 --> 0:00:02.000)。 (talk.srt: Cues whose end was not after their start are "
            "shown for 1 s, or until the next cue starts if it starts sooner: #2 (0:00:02.000 --> 0:00:02.000).)",
        ),
        (
            # The next cue starts within the second: the cue ends there, overlapping nothing.
            [(0.0, 0.5, " Hi."), (2.0, 2.0, " Yes."), (2.5, 3.0, " Bye.")],
            "1\n00:00:00,000 --> 00:00:00,500\nHi.\n\n2\n00:00:02,000 --> 00:00:02,500\nYes.\n\n"
            "3\n00:00:02,500 --> 00:00:03,000\nBye.\n\n",
            "「talk.srt」: 終わりが始まりより後でない字幕は1秒（次の字幕がそれより早く始まるときはその始まりまで）の長さに"
            "しました: #2 (0:00:02.000 --> 0:00:02.000)。 (talk.srt: Cues whose end was not after their start are "
            "shown for 1 s, or until the next cue starts if it starts sooner: #2 (0:00:02.000 --> 0:00:02.000).)",
        ),
    ],
    ids=["negative-start", "no-length", "no-length-before-the-next"],
)
def test_srt_writer_repairs_are_named_in_the_notice(run, words, srt, repair):
    run.go(segs_of(words))
    assert run.read(2) == srt
    assert run.paths[7] == NOT_LONG + "\n" + repair


def test_a_time_no_subtitle_can_hold_ends_the_run(run, capsys):
    messages = run.go(segs_of([(0.0, 1e20, " Hi.")]))
    assert messages[-1] == ("error", None) and "result" not in kinds(messages)
    (folder,) = run.tmp.iterdir()
    assert sorted(p.name for p in folder.iterdir()) == ["talk.json"]  # no SRT file with such hours
    assert (
        "時刻 1e+20 秒は字幕の時刻にできません。(The time 1e+20 s cannot be a subtitle time.)"
        in capsys.readouterr().out
    )


@pytest.mark.parametrize(
    "words, texts",
    [
        ([" Stop!", " Now."], ["Stop! Now."]),
        ([' He said "yes."', " Then"], ['He said "yes." Then']),
        ([" One.", " Two."], ["One.", "Two."]),
        ([" One.", "  ", " "], ["One."]),
        ([" a  b", " c. "], ["a  b c."]),
    ],
)
def test_cue_texts(run, words, texts):
    run.go(segs_of([(i, i + 0.5, w) for i, w in enumerate(words)]))
    blocks = run.read(2).split("\n\n")
    assert blocks[-1] == ""
    assert [b.split("\n")[2] for b in blocks[:-1]] == texts


# ---------------------------------------------------------------- NR and R texts


@pytest.mark.parametrize(
    "words, nr, r",
    [
        ([(0.0, 0.4, " Hello"), (0.5, 0.9, " world."), (1.0, 1.2, " Bye.")], "Hello world. Bye.", "Hello world.\nBye."),
        ([(0.0, 1.0, " A."), (1.5, 1.8, " B.")], "A. B.", "A. B.\n"),
        ([(0.0, 0.9, " A"), (0.9, 1.0, " b."), (1.4, 1.8, " C.")], "A b. C.", "A b.\nC."),
        (
            [(0.0, 0.3, " It"), (0.3, 0.4, " is"), (0.5, 0.9, " 3.5"), (1.0, 1.1, " now")],
            "It is 3.5 now",
            "It is 3.5\nnow",
        ),
        ([(0.6, 0.9, " Why?"), (1.0, 1.2, " No")], "Why? No", "Why? No"),
    ],
)
def test_nr_and_r_texts(run, words, nr, r):
    run.go(segs_of(words))
    assert run.read(4) == nr
    assert run.read(3) == r


def test_first_word_reduced_to_space(run):
    run.dictionaries("um,,,,\n", "")
    run.go(segs_of([(0.0, 0.2, " um"), (0.3, 0.6, " Yes"), (0.7, 0.9, " sir")]))
    assert run.read(4) == "Yes sir"
    assert run.read(3) == " Yes sir"


# ---------------------------------------------------------------- Word documents


def test_word_documents(run):
    words = [(0.0, 0.4, " Hello"), (0.5, 0.9, " world."), (1.0, 1.3, " Good"), (1.5, 1.8, " day.")]
    run.go(segs_of(words), name="doc test.mp3")
    folder = os.path.dirname(run.paths[1])
    srt_doc = docx.Document(os.path.join(folder, "doc test_srt.docx"))
    assert [p.text for p in srt_doc.paragraphs] == [
        "1",
        "00:00:00,000 --> 00:00:00,900",
        "Hello world.",
        "",
        "2",
        "00:00:01,000 --> 00:00:01,800",
        "Good day.",
    ]
    nr_doc = docx.Document(run.paths[5])
    assert [p.text for p in nr_doc.paragraphs] == ["Hello world. Good day."]
    r_doc = docx.Document(run.paths[6])
    assert [p.text for p in r_doc.paragraphs] == ["Hello world.\nGood day.\n"]
    assert len(r_doc.paragraphs[0].runs) == 1
    assert all(p.style.name == "Normal" for p in srt_doc.paragraphs + nr_doc.paragraphs + r_doc.paragraphs)


def test_word_documents_leave_out_what_xml_cannot_hold(run):
    run.go(segs_of([(0.0, 0.4, " =Ring\x07"), (0.5, 0.9, " the\x1b bell.")]))
    assert "=Ring\x07 the\x1b bell." in run.read(2)  # the SRT file keeps every character
    folder = os.path.dirname(run.paths[1])
    srt_doc = docx.Document(os.path.join(folder, "talk_srt.docx"))
    assert [p.text for p in srt_doc.paragraphs][2] == "=Ring the bell."
    assert [p.text for p in docx.Document(run.paths[5]).paragraphs] == ["=Ring the bell."]
    assert [p.text for p in docx.Document(run.paths[6]).paragraphs] == ["=Ring the bell.\n"]


@pytest.mark.parametrize("last", [" 42", " a --> b"])
def test_srt_document_keeps_every_cue_text(run, last):
    run.go(segs_of([(0.0, 0.5, " First."), (1.0, 1.5, last)]))
    folder = os.path.dirname(run.paths[1])
    doc = docx.Document(os.path.join(folder, "talk_srt.docx"))
    assert [p.text for p in doc.paragraphs] == [
        "1",
        "00:00:00,000 --> 00:00:00,500",
        "First.",
        "",
        "2",
        "00:00:01,000 --> 00:00:01,500",
        last.strip(),
    ]


# ---------------------------------------------------------------- long-segment notice


@pytest.mark.parametrize(
    "start, end, notice",
    [
        (0.0, 60.0, NOT_LONG),
        (0.0, 61.0, LONG),
        (3570.0, 3631.0, LONG),
        # A day and more: hour fields of 24 and above, and of three digits.
        (90000.0, 90030.0, NOT_LONG),
        (90000.0, 90061.5, LONG),
        (360000.0, 360010.0, NOT_LONG),
        (360000.0, 360061.0, LONG),
    ],
)
def test_long_segment_notice(run, start, end, notice):
    run.duration = end
    messages = run.go([seg(end, (start, start + 1, " So"), (end - 1, end, " on."))])
    assert kinds(messages)[-2:] == ["result", "done"]
    assert run.paths[7] == notice


def test_notice_found_in_a_later_cue(run):
    run.go(segs_of([(0.0, 1.0, " A."), (2.0, 3.0, " B"), (70.0, 70.5, " c."), (71.0, 72.0, " D.")]))
    assert run.paths[7] == LONG


# ---------------------------------------------------------------- failures


def assert_failed_before_output(run, messages):
    assert messages[-1][0] == "error"
    assert "result" not in kinds(messages) and "done" not in kinds(messages)
    assert run.upload.read_bytes() == run.media
    assert not run.finished.exists()
    assert not run.wavs.exists() or list(run.wavs.iterdir()) == []
    assert run.run_folders() == []


@pytest.mark.parametrize(
    "replacements, dots, reason",
    [
        (None, "", "[Errno 2] No such file or directory: 'replacements_tr.csv'"),
        ("", None, "[Errno 2] No such file or directory: 'dot_replacements_tr.csv'"),
        (
            "a,b,,,\n\ncolour,color,,\n",
            "",
            "replacements_tr.csv, row 3: not enough values to unpack (expected 5, got 4)",
        ),
        ("colour,color,,,,\n", "", "replacements_tr.csv, row 1: too many values to unpack (expected 5)"),
        (
            "",
            "Mr.,Mr[dot],,,\r\nMr.,Mr[dot]\r\n",
            "dot_replacements_tr.csv, row 2: not enough values to unpack (expected 5, got 2)",
        ),
    ],
    ids=["missing", "missing-dot", "four-fields", "six-fields", "two-fields"],
)
def test_dictionary_problems_end_the_set_up(run, capsys, replacements, dots, reason):
    run.dictionaries(replacements or "", dots or "")
    if replacements is None:
        os.remove(run.cwd / "replacements_tr.csv")
    if dots is None:
        os.remove(run.cwd / "dot_replacements_tr.csv")
    messages = run.go(segs_of([(0.0, 1.0, " Hi.")]))
    assert messages == [("error", reason)]
    assert run.converted == [] and run.recognizer.constructed == []
    assert_failed_before_output(run, messages)
    captured = capsys.readouterr()
    assert "文字起こしの準備中にエラーが発生しました: " + reason + "\n" in captured.out
    # A full traceback, although the error arose in native code.
    assert captured.err.startswith("Traceback (most recent call last):\n  File ")
    assert captured.err.endswith("Error: " + reason + "\n")


def test_blank_dictionary_rows_are_skipped(run):
    run.dictionaries("\n\ncolour,color,,,\n\n", "\r\n")
    messages = run.go(segs_of([(0.0, 1.0, " colour.")]))
    assert kinds(messages)[-1] == "done"
    assert run.read(4) == "color."


@pytest.mark.parametrize("count, expected", [(0, [("error", CUDA_MISSING)]), (1, None)])
def test_cuda_check(run, monkeypatch, count, expected):
    monkeypatch.setattr(t1, "ctranslate2", types.SimpleNamespace(get_cuda_device_count=lambda: count))
    messages = run.go(segs_of([(0.0, 1.0, " Hi.")]), device="cuda")
    if expected:
        assert messages == expected
        assert run.converted == []
        assert_failed_before_output(run, messages)
    else:
        assert kinds(messages)[-1] == "done"
        assert run.recognizer.constructed[0][1]["device"] == "cuda"


def test_cpu_does_not_ask_for_cuda(run, monkeypatch):
    def boom():
        raise AssertionError("asked")

    monkeypatch.setattr(t1, "ctranslate2", types.SimpleNamespace(get_cuda_device_count=boom))
    assert kinds(run.go(segs_of([(0.0, 1.0, " Hi.")])))[-1] == "done"


def test_failed_conversion(run, capsys):
    run.duration = None
    messages = run.go(segs_of([(0.0, 1.0, " Hi.")]))
    reason = (
        "「talk.mp4」を音声（WAV）に変換できませんでした。音声か動画のファイルで、壊れていないかを確かめてください。"
        "(the media could not be converted to WAV: talk.mp4)"
    )
    assert messages == [("error", reason)]
    # The model loads while the media converts; a failed conversion still ends
    # the run before recognition.
    assert run.recognizer.calls == []
    assert_failed_before_output(run, messages)
    err = capsys.readouterr().err
    assert err.startswith("Traceback (most recent call last):\n  File ")
    assert err.endswith("ValueError: " + reason + "\n")


def sine_mp3(path, seconds):
    """An mp3 of a tone, with the index (Xing header) that gives ffprobe its exact length."""
    subprocess.run(
        ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}", str(path)],
        check=True,
    )
    return path.read_bytes()


def test_media_ffmpeg_cannot_convert_is_named_with_ffmpegs_reason(run, capsys):
    run.monkeypatch.setattr(t1, "get_audio_duration", REAL_GET_AUDIO_DURATION)
    messages = run.go(segs_of([(0.0, 1.0, " Hi.")]), name="broken talk.mp3", media=b"not really audio")
    [(kind, reason)] = messages
    # ffmpeg's last lines, without its component's address: "[mp3 @ 0x…] Failed to read frame size: …"
    found = re.fullmatch(
        r"「broken talk\.mp3」を音声（WAV）に変換できませんでした（ffmpeg: (Failed to read frame size[^/]*) / (.*)）。"
        r"音声か動画のファイルで、壊れていないかを確かめてください。"
        r"\(the media could not be converted to WAV: broken talk\.mp3: ffmpeg: \1 / \2\)",
        reason,
    )
    assert kind == "error" and found, reason
    assert found[2] == f"{run.upload}: Invalid argument"
    assert run.recognizer.calls == []
    assert_failed_before_output(run, messages)  # the run's own WAV folder is gone too
    assert "文字起こしの準備中にエラーが発生しました: " + reason in capsys.readouterr().out


def test_each_run_converts_into_a_wav_of_its_own(run, tmp_path):
    # Another run's WAV of the same stem ("big.m4a" converting meanwhile) stands in the WAV folder.
    run.monkeypatch.setattr(t1, "get_audio_duration", REAL_GET_AUDIO_DURATION)
    run.wavs.mkdir(parents=True)
    (run.wavs / "big.wav").write_bytes(b"another run's")
    messages = run.go(segs_of([(0.0, 1.0, " Hi.")]), name="big.mp3", media=sine_mp3(tmp_path / "tone.mp3", 2))
    assert kinds(messages)[-1] == "done"
    read = run.recognizer.calls[0][0]
    assert os.path.basename(read) == "big.wav" and os.path.dirname(os.path.dirname(read)) == str(run.wavs)
    assert run.paths[0] == "big" and os.path.basename(run.paths[2]) == "big.srt"
    assert os.listdir(run.wavs) == ["big.wav"] and (run.wavs / "big.wav").read_bytes() == b"another run's"


@pytest.mark.parametrize("kept", [1.0, 1 / 3])
def test_a_wav_clearly_shorter_than_its_upload_ends_the_set_up(run, tmp_path, capsys, kept):
    # The real conversion; an upload cut short (its header still tells 30 s)
    # converts to a WAV of what is left.
    run.monkeypatch.setattr(t1, "get_audio_duration", REAL_GET_AUDIO_DURATION)
    whole = sine_mp3(tmp_path / "tone.mp3", 30)
    messages = run.go(segs_of([(0.0, 1.0, " Hi.")]), name="tone.mp3", media=whole[: int(len(whole) * kept)])
    if kept == 1.0:
        assert kinds(messages)[-1] == "done"
        return
    (kind, reason), *_ = messages
    found = re.fullmatch(
        r"WAVへの変換が途中で終わりました（WAV (\d+\.\d) 秒、元のファイル (\d+\.\d) 秒）。"
        r"\(the conversion to WAV ended early: the WAV lasts \1 s, the media \2 s\): (.*)",
        reason,
    )
    assert kind == "error" and found, reason
    assert float(found[1]) == pytest.approx(10, abs=0.5) and float(found[2]) == pytest.approx(30, abs=0.5)
    assert found[3] == str(run.upload)
    assert run.recognizer.calls == []
    assert_failed_before_output(run, messages)
    assert "文字起こしの準備中にエラーが発生しました: " + reason in capsys.readouterr().out


MODEL_ADVICE = (
    "」を読み込めませんでした。モデル名と演算方法を確かめてください。インターネットにつながらないマシンでは、"
    "モデルをつながるマシンで一度取得し、そのフォルダ（~/.cache/huggingface/hub/models--…）をこのマシンの同じ場所に"
    "コピーしてください（README「Transcription without a GPU or without internet」）。"
)


@pytest.mark.parametrize(
    "where, err, reason",
    [
        (
            "load",
            RuntimeError("no such model"),
            "モデル「tiny" + MODEL_ADVICE + "(the model could not be loaded (tiny): no such model)",
        ),
        ("load", KeyError(), "モデル「tiny" + MODEL_ADVICE + "(the model could not be loaded (tiny): KeyError)"),
        (
            "call",
            RuntimeError("no such model"),
            "音声認識を始められませんでした。(the recognition could not start: no such model)",
        ),
    ],
)
def test_model_failures_remove_the_wav(run, capsys, where, err, reason):
    rec = Recognizer([], fail_load=err if where == "load" else None, fail_call=err if where == "call" else None)
    messages = run.go(recognizer=rec)
    assert messages == [("error", reason)]
    assert run.converted == [str(run.upload)]
    assert_failed_before_output(run, messages)
    captured = capsys.readouterr()
    assert "文字起こしの準備中にエラーが発生しました: " + reason + "\n" in captured.out
    assert captured.err.startswith("Traceback") and type(err).__name__ in captured.err


def failing_segments():
    yield seg(1.5, (0.0, 1.5, " Partial."))
    raise RuntimeError("decoder broke")


def test_recognition_failure_ends_after_clean_up(run, capsys):
    messages = run.go(failing_segments())
    assert messages == [("progress", 0), ("progress", 1.5 / 8.0), ("error", None)]
    assert_failed_before_output(run, messages)
    captured = capsys.readouterr()
    assert "進捗バー更新中にエラーが発生しました(ループ処理中のエラー): decoder broke\n" in captured.out
    assert "Traceback" in captured.err and "RuntimeError: decoder broke" in captured.err


def test_zero_duration_fails_at_the_first_report(run):
    run.duration = 0.0
    messages = run.go([seg(1.0, (0.0, 1.0, " Hi."))])
    assert messages == [("progress", 0), ("error", None)]
    assert_failed_before_output(run, messages)


def test_zero_duration_without_reports_completes(run):
    run.duration = 0.0
    assert kinds(run.go([seg(0.5, (0.0, 0.5, " Hi."))]))[-1] == "done"


@pytest.mark.parametrize(
    "replacements, words",
    [
        ("", [(0.0, 1.0, 42)]),
        # A malformed template fails when it is first applied, to the first word.
        ("a,\\q,,,\n", [(0.0, 1.0, " Hi.")]),
    ],
    ids=["word-not-text", "bad-template"],
)
def test_failure_in_the_output_block(run, capsys, replacements, words):
    run.dictionaries(replacements, "")
    run.go([seg(1.0, *words)])
    assert run.queue.messages[-1] == ("error", None)
    assert "result" not in kinds(run.queue.messages)
    assert run.upload.exists()
    captured = capsys.readouterr()
    assert "ファイル処理中にエラーが発生しました: " in captured.out
    assert captured.err.endswith(captured.out.splitlines()[-1].split(": ", 1)[1] + "\n")


def test_failed_move_after_result(run, monkeypatch, capsys):
    def no_move(src, dst):
        raise PermissionError("read-only")

    monkeypatch.setattr(t1, "shutil", types.SimpleNamespace(move=no_move))
    messages = run.go(segs_of([(0.0, 1.0, " Hi.")]))
    assert kinds(messages)[-2:] == ["result", "error"] and messages[-1] == ("error", None)
    assert run.upload.exists()
    out = capsys.readouterr().out
    assert "ファイル処理中にエラーが発生しました: read-only" in out
    assert "に移動しました" not in out


def test_keyboard_interrupt_passes_through_after_clean_up(run):
    def interrupted():
        yield seg(0.5)
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        run.go(interrupted())
    assert run.queue.messages == [("progress", 0)]
    assert list(run.wavs.iterdir()) == []


def test_argument_count_is_checked():
    with pytest.raises(TypeError):
        t1.transcribe(ListQueue(), "a", "b", "c", "d", 5, True)


# ---------------------------------------------------------------- in a child process


def test_in_a_forked_child_with_a_real_queue(run, capfd):
    queue = multiprocessing.get_context("fork").Queue()
    run.upload = run.uploads / "child.mp3"
    run.upload.write_bytes(b"media")
    run.monkeypatch.setattr(t1, "WhisperModel", Recognizer(segs_of([(0.0, 1.0, " Hi."), (1.1, 2.0, " Bye.")])))
    proc = multiprocessing.get_context("fork").Process(
        target=t1.transcribe, args=(queue, str(run.upload), "tiny", "int8", "英語", 5, True, "cpu")
    )
    proc.start()
    messages = []
    while not messages or messages[-1][0] not in ("done", "error"):
        messages.append(queue.get(timeout=60))
    proc.join(60)
    assert proc.exitcode == 0
    assert messages[:4] == [("progress", 0), ("progress", 0.125), ("progress", 0.25), ("progress", 1)]
    assert kinds(messages)[4:] == ["result", "done"]
    with open(messages[4][1][2], encoding="utf-8") as f:
        assert f.read() == ("1\n00:00:00,000 --> 00:00:01,000\nHi.\n\n2\n00:00:01,100 --> 00:00:02,000\nBye.\n\n")
    assert (run.finished / "child.mp3").exists()
    out = capfd.readouterr().out
    assert "using:cpu" in out and "に移動しました" in out
