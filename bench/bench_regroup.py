"""Speed and growth of the sentence-ended regrouping against the least a Python subtitle tool does.

Builds an English SRT file of 100,000 cues whose sentences run across cue
borders (as real subtitles do) and its WebVTT twin, then times the regrouping
tab's handler tab7.regroup_ops.process_file on each, in this process: from the
file's text to the written files (the regrouped subtitles, NR and R texts and
the page's preview), with the dictionaries shipped in the checkout root. The
workbook the handler has made of the result is the pair workbook's work, timed
by its own bench: here stand-ins take its place and return at once, unless
--workbook is given (then the request is whole: file in, all four outputs
written).
Baseline, in the same run: the same file read, srt.parse, srt.compose and the
result written. Every run is one run in a fresh interpreter
(bench_support.cold_runs), after one run on files of WARM_CUES cues, so that
every size, and the regrouping and the baseline alike, are measured the same
way: no run reuses memory an earlier large run left to the allocator, and
none pays for what a first call does once. The cases take turns, ROUNDS runs each; the median
time of each counts. Also prints the largest growth of the peak memory during
a run of each case.

Goals: the regrouping at least 10 times faster than the baseline at 100,000
cues, and its time per cue flat with size (with --full: ten times the cues
cost at most 11 times the time). The exit status is 1 when a goal is missed.

Run from anywhere:  .venv/bin/python bench/bench_regroup.py [--workbook] [--full | SIZE ...]
"""

import os
import random
import sys
import tempfile
import types

# Numerical libraries imported along the way (pandas through the partner
# modules) would start spinning worker threads that take cores from the runs.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, ROOT)
sys.path.insert(0, os.path.join(ROOT, "bench"))
os.chdir(ROOT)  # the shipped replacements.csv and dot_manager.csv

import bench_support  # noqa: E402
import srt  # noqa: E402

import tab7.regroup_ops as regroup  # noqa: E402

TMP = tempfile.gettempdir()  # the folders of each size go here (the run folders into those)
GOAL = 10.0  # times faster than the baseline at GOAL_CUES
GOAL_CUES = 100_000
WARM_CUES = 200  # the size of the run that comes before the timed run in its interpreter
GROWTH = 1.1  # the most the time per cue may grow from the smallest size to the largest
BASE = "baseline srt parse+compose"
SRT_CASE = "process_file .srt"
VTT_CASE = "process_file .vtt"
WORKBOOK_ENV = "BENCH_REGROUP_WORKBOOK"  # set: the real workbook is made (the runs' interpreters inherit it)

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


def without_workbook():
    """The handler's workbook and its table replaced by stand-ins that return at once."""
    regroup.t3 = types.SimpleNamespace(create_excel_from_srt=lambda english_path, tail: (english_path + ".xlsx", None))
    regroup.t1 = types.SimpleNamespace(dataframe_to_html_table=lambda frame: "<table></table>")


def baseline(path, out_path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    with open(out_path, "w", encoding="utf-8") as f:
        f.write(srt.compose(srt.parse(text)))


def write_files(count, folder):
    """Writes the SRT and WebVTT files of count cues into folder; their paths and the SRT's size in bytes."""
    srt_text, vtt_text = build(count)
    paths = {}
    for ext, text in (("srt", srt_text), ("vtt", vtt_text)):
        paths[ext] = os.path.join(folder, f"talk.{ext}")
        with open(paths[ext], "w", encoding="utf-8") as f:
            f.write(text)
    return paths, len(srt_text.encode())


def make_cases(folder):
    """The cases on the files in folder; the run folders go there too."""
    if not os.environ.get(WORKBOOK_ENV):
        without_workbook()
    tempfile.tempdir = folder
    paths = {ext: os.path.join(folder, f"talk.{ext}") for ext in ("srt", "vtt")}
    return {
        BASE: lambda: baseline(paths["srt"], os.path.join(folder, "talk_srt_lib.srt")),
        SRT_CASE: lambda: regroup.process_file(paths["srt"]),
        VTT_CASE: lambda: regroup.process_file(paths["vtt"]),
    }


def warm_case(folder, name):
    """The case on files of WARM_CUES cues in a folder of its own inside folder."""
    small = os.path.join(folder, "warm")
    os.makedirs(small, exist_ok=True)
    write_files(WARM_CUES, small)
    case = make_cases(small)[name]

    def warm():
        case()
        tempfile.tempdir = folder  # the timed run's folders go where its files are

    return warm


def regrouped_blocks(folder):
    """The regrouped cues of one run on the SRT file, checked to end at sentence ends."""
    cases = make_cases(folder)
    with open(cases[SRT_CASE]()[2], encoding="utf-8") as f:
        blocks = f.read().split("\n\n")
    tempfile.tempdir = None
    assert all(b.rstrip("\n").endswith((".", "?")) for b in blocks[:-1])
    return blocks


def sizes_from(args):
    if args == ["--full"]:
        return [100_000, 1_000_000]
    return [int(a) for a in args] or [GOAL_CUES]


def main(sizes):
    workbook = "the workbook made" if os.environ.get(WORKBOOK_ENV) else "the workbook stands in"
    print(
        f"regrouping benchmark: the tab's handler from the file's text to the written files, against {BASE}\n"
        f"({workbook}; dictionaries from {ROOT}); every run cold in a fresh interpreter\n"
    )
    print(f"{'cues':>10} {'case':<27} {'median s':>9} {'µs/cue':>7} {'vs baseline':>12} {'peak +MiB':>10}")
    per_cue = {}
    met = True
    names = (BASE, SRT_CASE, VTT_CASE)
    for n in sizes:
        rounds = 5 if n <= 200_000 else 3
        with tempfile.TemporaryDirectory(dir=TMP) as folder:
            size = write_files(n, folder)[1]
            blocks = len(regrouped_blocks(folder))  # a sanity check that the regrouping did its work
            times, peaks = bench_support.cold_runs(__file__, [folder], names, rounds)
        for name in names:
            t = times[name]
            per_cue.setdefault(name, []).append(t / n * 1e6)
            ratio = "" if name == BASE else f"{times[BASE] / t:10.1f}x"
            print(f"{n:>10,} {name:<27} {t:>9.4f} {t / n * 1e6:>7.2f} {ratio:>12} {peaks[name]:>10.1f}")
        print(f"{'':>10} ({size / 1e6:.1f} MB of SRT, {blocks:,} regrouped cues; median of {rounds} rounds)")
        if n == GOAL_CUES and not os.environ.get(WORKBOOK_ENV):  # the goals are the regrouping's own
            speedup = times[BASE] / times[SRT_CASE]
            ok = speedup >= GOAL
            met &= ok
            print(
                f"{'':>10} {SRT_CASE}: {speedup:.1f}x the baseline (goal >= {GOAL:.0f}x): {'met' if ok else 'NOT met'}"
            )
    if len(sizes) > 1 and not os.environ.get(WORKBOOK_ENV):
        print(f"\ngrowth from {sizes[0]:,} to {sizes[-1]:,} cues (x{sizes[-1] / sizes[0]:.0f}): time per cue x")
        for name in names:
            growth = per_cue[name][-1] / per_cue[name][0]
            verdict = "" if name == BASE else f" (goal <= {GROWTH:.1f}): {'met' if growth <= GROWTH else 'NOT met'}"
            if name != BASE:
                met &= growth <= GROWTH
            print(f"  {name:<27} x{growth:.2f}{verdict}")
    return 0 if met else 1


if __name__ == "__main__":
    if sys.argv[1:2] == ["--run"]:
        bench_support.timed_child(make_cases(sys.argv[2])[sys.argv[3]], warm_case(sys.argv[2], sys.argv[3]))
    else:
        args = sys.argv[1:]
        if args[:1] == ["--workbook"]:
            os.environ[WORKBOOK_ENV] = "1"
            args = args[1:]
        sys.exit(main(sizes_from(args)))
