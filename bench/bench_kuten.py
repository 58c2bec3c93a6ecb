"""Speed and memory of the Japanese caption split against the srt library's parse and compose.

Builds a Japanese SRT file of 200,000 cues of one to three sentences on one or
two lines (as machine-translated subtitles are) and its WebVTT twin, then
times tab8.kuten_ops.process_files on each file, reading and writing included.
Baseline, in the same run: srt.parse followed by srt.compose of the SRT text,
already in memory. The cases take turns, five runs each; the median of each
case counts. Also prints the peak memory of one run of each case, measured in
a fresh interpreter.

Goal: each road takes at most half the baseline's time, and its peak memory
is at most the baseline's.

Run from anywhere:  .venv/bin/python bench/bench_kuten.py [cues]
"""

import contextlib
import io
import os
import random
import sys
import tempfile

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, ROOT)

import bench_support  # noqa: E402
import srt  # noqa: E402

from tab8 import kuten_ops  # noqa: E402

CUES = int(sys.argv[1]) if len(sys.argv) > 1 and sys.argv[1] != "--peak" else 200_000
RUNS = 5
GOAL_TIME = 0.5  # of the baseline's time, at most
BASE = "baseline srt parse+compose"
ROADS = ("SRT road", "VTT road")

WORDS = (
    "今日 明日 私たち 彼 彼女 先生 学生 会社 世界 時間 問題 場所 電車 天気 映画 音楽 "
    "本当に とても すこし いつも たぶん ゆっくり すぐに もう まだ"
).split()
ENDS = ("。", "。", "。", "？", "?", "」。")


def sentence(rng):
    words = "".join(
        rng.choice(WORDS) + rng.choice(("は", "が", "を", "に", "で", "と")) for _ in range(rng.randint(2, 5))
    )
    end = rng.choice(ENDS)
    if end == "」。":
        words = "「" + words
    return words + rng.choice(("です", "でした", "ます", "ません")) + end


def clock(ms, sep):
    h, rest = divmod(ms, 3_600_000)
    m, rest = divmod(rest, 60_000)
    s, ms = divmod(rest, 1000)
    return f"{h:02d}:{m:02d}:{s:02d}{sep}{ms:03d}"


def build(count, seed=1):
    """(SRT text, WebVTT text) of count cues."""
    rng = random.Random(seed)
    srt_blocks, vtt_blocks = [], []
    t = 1000
    for i in range(1, count + 1):
        sentences = [sentence(rng) for _ in range(rng.randint(1, 3))]
        if len(sentences) > 1 and rng.random() < 0.5:
            body = "".join(sentences[:1]) + "\n" + "".join(sentences[1:])
        else:
            body = "".join(sentences)
        end = t + rng.randint(1500, 6000)
        srt_blocks.append(f"{i}\n{clock(t, ',')} --> {clock(end, ',')}\n{body}\n")
        vtt_blocks.append(f"{i}\n{clock(t, '.')} --> {clock(end, '.')}\n{body}\n")
        t = end + rng.randint(0, 300)
    return "\n".join(srt_blocks), "WEBVTT\n\n" + "\n".join(vtt_blocks)


def make_cases(count, folder):
    srt_text, vtt_text = build(count)
    srt_path = os.path.join(folder, "talk_ja.srt")
    vtt_path = os.path.join(folder, "talk_ja.vtt")
    with open(srt_path, "w", encoding="utf-8") as f:
        f.write(srt_text)
    with open(vtt_path, "w", encoding="utf-8") as f:
        f.write(vtt_text)
    tempfile.tempdir = folder  # the run folders
    return srt_text, {
        BASE: lambda: srt.compose(srt.parse(srt_text)),
        "SRT road": lambda: quietly(kuten_ops.process_files, [srt_path]),
        "VTT road": lambda: quietly(kuten_ops.process_files, [vtt_path]),
    }


def quietly(fn, *args):
    """fn(*args) without its console lines (the paths it prints)."""
    with contextlib.redirect_stdout(io.StringIO()):
        return fn(*args)


def peak_child(count, name):
    with tempfile.TemporaryDirectory() as folder:
        _, cases = make_cases(count, folder)
        bench_support.peak_child(cases[name])


def main():
    print(f"caption split benchmark: {CUES:,} cues, median of {RUNS} interleaved runs")
    with tempfile.TemporaryDirectory() as folder:
        srt_text, cases = make_cases(CUES, folder)
        # A sanity check that the split did its work.
        out = cases["SRT road"]()[0]
        with open(out, encoding="utf-8") as f:
            pieces = len(list(srt.parse(f.read())))
        assert pieces > CUES, pieces
        times = bench_support.median_times(cases, RUNS)
    peaks = {name: bench_support.peak_memory_mib(__file__, CUES, name) for name in (BASE, *ROADS)}

    print(f"{'case':<26} {'median s':>9} {'of baseline':>12} {'peak +MiB':>10}")
    for name in (BASE, *ROADS):
        ratio = "" if name == BASE else f"{times[name] / times[BASE]:11.2f}x"
        print(f"{name:<26} {times[name]:>9.3f} {ratio:>12} {peaks[name]:>10.1f}")
    print(f"({len(srt_text.encode()) / 1e6:.1f} MB of SRT, {pieces:,} pieces; the roads' times include the files)")

    met = True
    for name in ROADS:
        ratio = times[name] / times[BASE]
        ok = ratio <= GOAL_TIME and peaks[name] <= peaks[BASE]
        met = met and ok
        print(
            f"{name}: {ratio:.2f}x the baseline's time (goal <= {GOAL_TIME}x), peak {peaks[name]:.0f} MiB against "
            f"{peaks[BASE]:.0f} MiB: {'met' if ok else 'NOT met'}"
        )
    return 0 if met else 1


if __name__ == "__main__":
    if sys.argv[1:2] == ["--peak"]:
        peak_child(int(sys.argv[2]), sys.argv[3])
    else:
        sys.exit(main())
