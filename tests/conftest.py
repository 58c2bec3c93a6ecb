import html
import multiprocessing.util
import os
import re
import sys
import tempfile

import pytest

# multiprocessing keeps one folder per process (the transcription workers'
# server has its socket there), made at its first use under the temporary
# directory of that moment. Made now, before tests point tempfile at folders
# of their own, it lives as long as the session and its socket path stays
# within the length a socket address may have.
multiprocessing.util.get_temp_dir()

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if ROOT not in sys.path:
    sys.path.insert(0, ROOT)

# Generated cases are the same on every CI run (a failure there is always
# reproducible); local runs keep exploring new inputs.
from hypothesis import settings  # noqa: E402

settings.register_profile("ci", derandomize=True, deadline=None, database=None)
if os.environ.get("CI"):
    settings.load_profile("ci")


# Real subtitle files from other projects, kept beside the checkout (or where
# SUBTITLE_SAMPLES points). Tests that read them skip when they are absent.
SAMPLES = os.environ.get("SUBTITLE_SAMPLES") or os.path.join(ROOT, "..", "shared", "samples", "subtitles")
needs_samples = pytest.mark.skipif(not os.path.isdir(SAMPLES), reason="no subtitle samples at " + SAMPLES)


def sample_names():
    """The names of the .srt and .vtt samples, sorted; none when the folder is absent."""
    if not os.path.isdir(SAMPLES):
        return []
    return sorted(f for f in os.listdir(SAMPLES) if f.lower().endswith((".srt", ".vtt")))


def each_sample():
    """Parameters for a test over every sample: one skipped case when the folder is absent."""
    return sample_names() if os.path.isdir(SAMPLES) else [pytest.param("", marks=needs_samples)]


# Markup in cue texts, as a plain reference: tags of SRT and WebVTT (and their
# end tags, and timestamps) and override blocks in braces.
MARKUP = re.compile(r"</?(?:i|b|u|font|v|c|lang|ruby|rt)(?:[ .\t][^<>\n]*)?>|<\d[\d:.]*>|\{\\[^{}\n]*\}", re.I)


def without_markup(text):
    return MARKUP.sub("", text)


@pytest.fixture
def tmp_root(tmp_path, monkeypatch):
    """Run folders go under a private temporary directory."""
    root = tmp_path / "tmp"
    root.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(root))
    return root


@pytest.fixture
def page_warnings(monkeypatch):
    """Calls run as if during a page event; the warnings the page would show are collected."""
    import gradio
    from gradio.context import LocalContext

    shown = []

    def warning(message, duration=10, **kwargs):
        assert duration is None  # the page keeps it until the user closes it
        shown.append(html.unescape(message))  # the markup the page gets, read as the page shows it

    monkeypatch.setattr(gradio, "Warning", warning)
    blocks, event = LocalContext.blocks.set(object()), LocalContext.event_id.set("event")
    yield shown
    LocalContext.event_id.reset(event)
    LocalContext.blocks.reset(blocks)


def clock_note(seconds=None, percent=None, cue_for_cue=True):
    """The note of a pairing that took a clock shift off the Japanese times: `seconds` late (early when
    negative, as text such as "0.6" or "-0.8") and `percent` slow (fast when negative, as text such as "4.3")."""
    ja, en = "日本語の字幕の時計は英語の字幕より", "The Japanese clock runs "
    if percent is not None:
        slow = not percent.startswith("-")
        ja += percent.lstrip("-") + ("%遅く進" if slow else "%速く進") + ("み、" if seconds else "んでいます。")
        en += percent.lstrip("-") + (" % slow" if slow else " % fast") + (" and " if seconds else "")
    if seconds is not None:
        late = not seconds.startswith("-")
        ja += seconds.lstrip("-") + ("秒遅れています。" if late else "秒早まっています。")
        en += seconds.lstrip("-") + (" s late" if late else " s early")
    if cue_for_cue:
        return ja + "そのずれを差し引き、字幕を一つずつ順に対応させました。(" + en + "; paired cue for cue.)"
    return ja + "そのずれを差し引いた時刻で字幕を対応させました。(" + en + "; paired by the times with that taken off.)"


def unmatched_note(english, japanese, english_alone, japanese_alone, named_ja, named_en):
    """The note of a bilingual workbook whose cues, paired by their times, left some without a partner,
    naming them as given (e.g. "英語 2番 0:00:03.000「Two.」" and 'English cue 2 at 0:00:03.000: "Two."')."""
    return (
        f"英語{english}件と日本語{japanese}件の字幕を時間で対応させたところ、"
        f"英語{english_alone}件と日本語{japanese_alone}件に相手がありません（その行は片側が空欄です）。"
        f"相手のない字幕: {named_ja}。"
        "同じ動画の字幕か、タイムスタンプが合っているかを確かめてください。"
        f"({english} English and {japanese} Japanese cues, paired by their times: {english_alone} English and "
        f"{japanese_alone} Japanese cues did not match: {named_en}. Check that both files are of the same video "
        "and that their timestamps agree.)"
    )


# scripts/modules_sanitized.sh runs tests against the modules it built under
# the sanitizers, in the folder it names here: a test that loaded a module of
# the checkout instead would have checked nothing, and fails the run. The
# test suites that tests run in processes of their own are not checked.
SANITIZED_MODULES = os.environ.pop("APP_SANITIZED_MODULES", None)


def pytest_sessionfinish(session, exitstatus):
    if not SANITIZED_MODULES:
        return
    inside = os.path.join(os.path.abspath(SANITIZED_MODULES), "")
    loaded = [os.path.abspath(m.__file__) for m in list(sys.modules.values()) if getattr(m, "__file__", None)]
    ours = [
        f
        for f in loaded
        if f.endswith(".so") and f.startswith(ROOT + os.sep) and not f.startswith(os.path.join(sys.prefix, ""))
    ]
    stray = sorted(f for f in ours if not f.startswith(inside))
    if stray or not any(f.startswith(inside) for f in loaded):
        print(f"\nNot the sanitized modules of {inside}: {stray or 'none of them was loaded'}", file=sys.stderr)
        session.exitstatus = pytest.ExitCode.TESTS_FAILED
