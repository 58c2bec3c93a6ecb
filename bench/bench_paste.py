"""Speed and growth of the paste road against the least a Python subtitle tool does.

Builds a pasted Japanese translation of 100,000 and 400,000 cues (with
--full also 1,000,000; numbered SRT cues of one or two lines, as a
translation service hands them back) and times tab7.regroup_ops.pasted_translation on it (the Japanese
subtitle file's text, written and checked, with what the page is told).
Baseline, in the same run: srt.parse followed by srt.compose of the same
text. Every run is one run in a fresh interpreter that reads the paste from
a file (bench_support.cold_runs), after one run on a paste of WARM_CUES
cues, so that every size, and the road and the baseline alike, are measured
the same way: no run reuses memory an earlier large run left to the
allocator, and none pays for what a first call does once. The two take turns, ROUNDS runs each at
every size; the median time of each counts, and the largest growth of the
peak memory during a run. A second paste of each size has 1 % of its lines
damaged the way machine translation damages them (a lost timing line, a
number glued to its text, a garbled time, a cue on one line), so the repairs
run too.

Goals: the paste road at most 1.0 times the baseline at every size; its time
growing in proportion to the cues (four times the cues cost at most 4.4 times
the time, and its share of the baseline's time grows by at most a tenth from
the smallest size to the largest); its peak memory at most the baseline's at
the largest size. The exit status is 1, with the goals missed named, when one
is missed.

Run from anywhere:  .venv/bin/python bench/bench_paste.py [--full] [rounds] [sizes...]
"""

import contextlib
import io
import logging
import os
import random
import sys
import tempfile

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, ROOT)
sys.path.insert(0, os.path.join(ROOT, "bench"))
os.chdir(ROOT)

import bench_support  # noqa: E402
import srt  # noqa: E402

import tab7.regroup_ops as regroup  # noqa: E402

logging.getLogger("srt").setLevel(logging.ERROR)  # the damaged paste's cues the library skips

CHILD = sys.argv[1:2] == ["--run"]
FULL = "--full" in sys.argv
ARGS = [a for a in sys.argv[1:] if a != "--full"]
ROUNDS = int(ARGS[0]) if ARGS and not CHILD else 3
SIZES = ([int(s) for s in ARGS[1:]] if not CHILD else []) or [100_000, 400_000] + ([1_000_000] if FULL else [])
GOAL = 1.0
GROWTH = 1.1  # the most the time per cue, and the share of the baseline's time, may grow with size
WARM_CUES = 200  # the size of the run that comes before the timed run in its interpreter
BASE = "baseline srt parse+compose"
ROAD = "pasted_translation"

PHRASES = (
    "今日は いい天気ですね。|ありがとうございます。|それは本当ですか？|少し待ってください。|"
    "彼は東京に住んでいます。|会議は3時から始まります。|2024年に発表されました。|え、何ですか？|"
    "そうですね、たぶん大丈夫です。|ジョンさんは来ません。|第3章を読んでください。|10時30分に会いましょう。|"
    "約1,500人が参加しました。|駅まで→まっすぐ行ってください。|「はい」と言いました。|問題ありません！|"
    "ちょっと、聞いてもいいですか。|ここから先は危険です。|もう一度お願いします。|Mr. スミスが到着しました。"
).split("|")


def clock(ms, sep=","):
    h, rest = divmod(ms, 3_600_000)
    m, rest = divmod(rest, 60_000)
    s, ms = divmod(rest, 1000)
    return f"{h:02d}:{m:02d}:{s:02d}{sep}{ms:03d}"


def paste(count, damaged=False, sep=",", seed=3):
    """A translation of count cues as it is pasted back: numbered cues, one or
    two lines of Japanese text each (digits, commas, an arrow now and then);
    with damaged, 1 % of its cues damaged."""
    rng = random.Random(seed)
    blocks = []
    t = 1000
    for i in range(1, count + 1):
        end = t + rng.randint(1500, 4000)
        lines = ["".join(rng.choice(PHRASES) for _ in range(rng.randint(1, 2))) for _ in range(rng.randint(1, 2))]
        number, timing = str(i), f"{clock(t, sep)} --> {clock(end, sep)}"
        damage = rng.randrange(4) if damaged and rng.random() < 0.01 else None
        if damage == 0:
            blocks.append(f"{number}\n" + "\n".join(lines) + "\n")  # the timing line lost
        elif damage == 1:
            blocks[-1] = blocks[-1].rstrip("\n") + f"{number}\n{timing}\n" + "\n".join(lines) + "\n"  # number glued
        elif damage == 2:
            blocks.append(f"{number}\n{timing.replace(':0', ':O', 1)}\n" + "\n".join(lines) + "\n")  # garbled time
        elif damage == 3:
            blocks.append(f"{number} {timing} {''.join(lines)}\n")  # the cue on one line
        else:
            blocks.append(f"{number}\n{timing}\n" + "\n".join(lines) + "\n")
        t = end + rng.randint(0, 300)
    return "\n".join(blocks)


def quietly(fn, *args):
    """fn(*args) without its console lines (the notes of a damaged paste)."""
    with contextlib.redirect_stdout(io.StringIO()):
        return fn(*args)


def make_cases(text):
    return {
        BASE: lambda: srt.compose(srt.parse(text, ignore_errors=True)),
        ROAD: lambda: quietly(regroup.pasted_translation, text),
    }


def run_child(path, name):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    bench_support.timed_child(make_cases(text)[name], make_cases(paste(WARM_CUES))[name])


def main():
    print(
        f"paste road ({ROAD}) against srt.parse + srt.compose of the same paste; median of {ROUNDS} interleaved "
        "rounds, each run cold in a fresh interpreter\n"
    )
    print(
        f"{'cues':>10} {'paste':>8} {'MB':>6} {'srt s':>8} {'road s':>8} {'srt µs/cue':>10} {'road µs/cue':>11} "
        f"{'ratio':>6} {'goal':>5}  result  {'srt MiB':>8} {'road MiB':>8}"
    )
    results = []
    with tempfile.TemporaryDirectory() as folder:
        for kind in ("clean", "damaged"):
            for n in SIZES:
                path = os.path.join(folder, f"paste_{kind}_{n}.srt")
                text = paste(n, kind == "damaged")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
                megabytes = len(text.encode()) / 1e6
                del text
                times, peaks = bench_support.cold_runs(__file__, [path], (BASE, ROAD), ROUNDS)
                b, m = times[BASE], times[ROAD]
                results.append((kind, n, b, m, peaks))
                print(
                    f"{n:>10,} {kind:>8} {megabytes:>6.1f} {b:>8.2f} {m:>8.2f} {b / n * 1e6:>10.2f} "
                    f"{m / n * 1e6:>11.2f} {m / b:>6.2f} {GOAL:>5.1f}  {'PASS' if m / b <= GOAL else 'MISS':<6}  "
                    f"{peaks[BASE]:>8.0f} {peaks[ROAD]:>8.0f}"
                )
                os.remove(path)
    missed = [f"{n:,} {kind}: road {m / b:.2f} of the baseline" for kind, n, b, m, _ in results if m / b > GOAL]
    print(
        f"\ngrowth from the smallest size: cues x, time per cue x for the road (goal at most {GROWTH}) and for srt, "
        f"road's share of srt's time x (goal at most {GROWTH})"
    )
    for kind in ("clean", "damaged"):
        rows = [r for r in results if r[0] == kind]
        _, n0, b0, m0, _ = rows[0]
        for _, n, b, m, _ in rows[1:]:
            time_growth, share_growth = (m / m0) / (n / n0), (m / b) / (m0 / b0)
            ok = time_growth <= GROWTH and share_growth <= GROWTH
            print(
                f"  {kind:>8} {n0:,} -> {n:,}: cues x{n / n0:.1f}, road x{m / m0:.2f} (per cue x{time_growth:.2f}), "
                f"srt x{b / b0:.2f} (per cue x{(b / b0) / (n / n0):.2f}), share x{share_growth:.2f}  "
                f"{'PASS' if ok else 'MISS'}"
            )
            if not ok:
                missed.append(
                    f"{kind} {n0:,} -> {n:,}: road per cue x{time_growth:.2f}, share of srt x{share_growth:.2f}"
                )
    _, n, _, _, peaks = next(r for r in results if r[0] == "clean" and r[1] == SIZES[-1])
    ok = peaks[ROAD] <= peaks[BASE]
    print(
        f"\npeak memory of a run beyond the paste, {n:,} cues, clean: srt {peaks[BASE]:.0f} MiB, "
        f"road {peaks[ROAD]:.0f} MiB  {'PASS' if ok else 'MISS'}"
    )
    if not ok:
        missed.append(f"peak memory at {n:,} cues: road {peaks[ROAD]:.0f} MiB, srt {peaks[BASE]:.0f} MiB")
    if missed:
        print("\ngoals missed:\n  " + "\n  ".join(missed))
        return 1
    print("\nall goals met")
    return 0


if __name__ == "__main__":
    if CHILD:
        run_child(sys.argv[2], sys.argv[3])
    else:
        sys.exit(main())
