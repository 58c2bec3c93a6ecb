"""Speed of the sentence-ended regrouping against the least a Python subtitle tool does.

Builds an English SRT file of 100,000 cues whose sentences run across cue
borders (as real subtitles do) and its WebVTT twin, then times
tab7.regroup_ops.process_srt / process_vtt on the file's lines in this process,
with the dictionaries shipped in the checkout root. Baseline, in the same run:
srt.parse followed by srt.compose of the same SRT text. The cases take turns,
five runs each; the median of each case counts. Also prints the peak memory of
one run of each case, measured in a fresh interpreter.

Goal: process_srt at least 10 times faster than the baseline.

Run from anywhere:  .venv/bin/python bench/bench_regroup.py
"""

import os
import random
import sys

# Numerical libraries imported along the way (pandas through the partner
# modules) would start spinning worker threads that take cores from the runs.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, ROOT)
os.chdir(ROOT)  # the shipped replacements.csv and dot_manager.csv

import bench_support  # noqa: E402
import srt  # noqa: E402

import tab7.regroup_ops as regroup  # noqa: E402

CUES = 100_000
RUNS = 5
GOAL = 10.0
BASE = "baseline srt parse+compose"

WORDS = (
    "the a we you they it this that people time way day man world life hand part child eye place week "
    "case point number group problem fact said made found thought took came gave told became left felt "
    "really just never always often quickly slowly together almost maybe about over after before under "
    "between through during without again further then once here there when where why how all both each "
    "more most other some such only own same so than too very can will just alot dont ok"
).split()
PROTECTED = ("Mr.", "Mrs.", "Dr.", "St.", "e.g.", "i.e.", "U.S.", "vs.", "a.m.", "p.m.")
ENDS = (".", ".", ".", "?", "!", ",")


def sentence_words(rng):
    """An endless stream of words forming sentences of 4 to 18 words."""
    while True:
        n = rng.randint(4, 18)
        for i in range(n):
            w = rng.choice(WORDS)
            if i == 0:
                w = w.capitalize()
            elif rng.random() < 0.04:
                w = rng.choice(PROTECTED)
            if i == n - 1:
                w += rng.choice(ENDS)
            yield w


def clock(seconds, sep):
    ms = round(seconds * 1000)
    h, rest = divmod(ms, 3_600_000)
    m, rest = divmod(rest, 60_000)
    s, ms = divmod(rest, 1000)
    return f"{h:02d}:{m:02d}:{s:02d}{sep}{ms:03d}"


def build(count, seed=1):
    """(SRT text, WebVTT text) of count cues of 6 to 12 words on one or two lines."""
    rng = random.Random(seed)
    stream = sentence_words(rng)
    srt_blocks, vtt_blocks = [], []
    t = 1.0
    for i in range(1, count + 1):
        words = [next(stream) for _ in range(rng.randint(6, 12))]
        if len(words) > 8:
            cut = len(words) // 2
            body = " ".join(words[:cut]) + "\n" + " ".join(words[cut:])
        else:
            body = " ".join(words)
        end = t + rng.uniform(1.5, 4.0)
        srt_blocks.append(f"{i}\n{clock(t, ',')} --> {clock(end, ',')}\n{body}\n")
        vtt_blocks.append(f"{i}\n{clock(t, '.')} --> {clock(end, '.')}\n{body}\n")
        t = end + rng.uniform(0.0, 0.3)
    return "\n".join(srt_blocks), "WEBVTT\n\n" + "\n".join(vtt_blocks)


def make_cases(count):
    srt_text, vtt_text = build(count)
    srt_lines = srt_text.splitlines(keepends=True)
    vtt_lines = vtt_text.splitlines(keepends=True)
    return srt_text, {
        BASE: lambda: srt.compose(srt.parse(srt_text)),
        "process_srt": lambda: regroup.process_srt(srt_lines),
        "process_vtt": lambda: regroup.process_vtt(vtt_lines),
    }


def peak_child(count, name):
    _, cases = make_cases(count)
    bench_support.peak_child(cases[name])


def main():
    print(f"regrouping benchmark: {CUES:,} cues, median of {RUNS} interleaved runs, dictionaries from {ROOT}")
    srt_text, cases = make_cases(CUES)
    # A sanity check that the regrouping did its work.
    out, _ = cases["process_srt"]()
    blocks = out.split("\n\n")
    assert all(b.rstrip("\n").endswith((".", "?")) for b in blocks[:-1])
    times = bench_support.median_times(cases, RUNS)

    print(f"{'case':<26} {'median s':>9} {'vs baseline':>12} {'peak +MiB':>10}")
    for name in (BASE, "process_srt", "process_vtt"):
        t = times[name]
        ratio = "" if name == BASE else f"{times[BASE] / t:10.1f}x"
        print(f"{name:<26} {t:>9.4f} {ratio:>12} {bench_support.peak_memory_mib(__file__, CUES, name):>10.1f}")
    print(
        f"({len(srt_text.encode()) / 1e6:.1f} MB of SRT, {len(blocks):,} regrouped cues; the regrouping's time "
        f"starts from the file's lines)"
    )

    speedup = times[BASE] / times["process_srt"]
    met = speedup >= GOAL
    print(
        f"\nprocess_srt: {speedup:.1f}x faster than the baseline (goal >= {GOAL:.0f}x): {'met' if met else 'NOT met'}"
    )
    return 0 if met else 1


if __name__ == "__main__":
    if sys.argv[1:2] == ["--peak"]:
        peak_child(int(sys.argv[2]), sys.argv[3])
    else:
        sys.exit(main())
