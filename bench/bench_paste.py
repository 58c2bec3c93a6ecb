"""Speed and growth of the paste road against the least a Python subtitle tool does.

Builds a pasted Japanese translation of 100,000, 400,000 and 1,000,000 cues
(numbered SRT cues of one or two lines, as a translation service hands them
back) and times tab7.regroup_ops.pasted_translation on it (the Japanese
subtitle file's text, written and checked, with what the page is told) in
this process. Baseline, in the same run: srt.parse followed by srt.compose of
the same text. The two take turns, ROUNDS runs each at every size; the median
of each counts. Last, the peak memory each takes beyond the paste itself at
the largest size, measured in a fresh interpreter. A second paste of each size has 1 % of its lines damaged the
way machine translation damages them (a lost timing line, a number glued to
its text, a garbled time, a cue on one line), so the repairs run too.

Goal: the paste road at most 1.0 times the baseline at every size, and its
time growing in proportion to the cues (so the ratio does not grow with size).

Run from anywhere:  .venv/bin/python bench/bench_paste.py [rounds] [sizes...]
"""

import contextlib
import gc
import io
import logging
import os
import random
import statistics
import subprocess
import sys
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, ROOT)
os.chdir(ROOT)

import srt  # noqa: E402

import tab7.regroup_ops as regroup  # noqa: E402

logging.getLogger("srt").setLevel(logging.ERROR)  # the damaged paste's cues the library skips

ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 3
SIZES = [int(s) for s in sys.argv[2:]] or [100_000, 400_000, 1_000_000]
GOAL = 1.0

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


def timed(fn, text):
    gc.collect()
    t0 = time.perf_counter()
    fn(text)
    return time.perf_counter() - t0


def baseline(text):
    srt.compose(srt.parse(text, ignore_errors=True))


def road(text):
    with contextlib.redirect_stdout(io.StringIO()):  # the notes of the damaged paste
        regroup.pasted_translation(text)


def main():
    print(
        f"paste road (pasted_translation) against srt.parse + srt.compose of the same paste, "
        f"median of {ROUNDS} interleaved rounds\n"
    )
    print(f"{'cues':>10} {'paste':>8} {'MB':>6} {'srt s':>8} {'road s':>8} {'ratio':>6} {'goal':>5}  result")
    results = []
    for kind in ("clean", "damaged"):
        for n in SIZES:
            text = paste(n, kind == "damaged")
            base, mine = [], []
            for _ in range(ROUNDS):
                base.append(timed(baseline, text))
                mine.append(timed(road, text))
            b, m = statistics.median(base), statistics.median(mine)
            results.append((kind, n, b, m))
            print(
                f"{n:>10,} {kind:>8} {len(text.encode()) / 1e6:>6.1f} {b:>8.2f} {m:>8.2f} {m / b:>6.2f} {GOAL:>5.1f}  "
                f"{'PASS' if m / b <= GOAL else 'MISS'}"
            )
            del text
    print("\ngrowth from the smallest size: cues x, road time x (linear: the same), srt time x")
    for kind in ("clean", "damaged"):
        rows = [r for r in results if r[0] == kind]
        _, n0, b0, m0 = rows[0]
        for _, n, b, m in rows[1:]:
            print(f"  {kind:>8} {n0:,} -> {n:,}: cues x{n / n0:.1f}, road x{m / m0:.2f}, srt x{b / b0:.2f}")
    n = SIZES[-1]
    print(f"\npeak memory beyond the paste, {n:,} cues, clean (MiB): ", end="", flush=True)
    print(f"srt {peak_mib('baseline', n):.0f}, road {peak_mib('road', n):.0f}")
    return 0


def peak_mib(which, n):
    """The peak resident memory (MiB) of one run of `which` on the paste of n cues, beyond the paste itself."""
    import tempfile

    with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".srt", delete=False) as f:
        f.write(paste(n, False))
    try:
        # The peak is reset once the paste is read (Linux: clear_refs 5), then read from /proc.
        code = (
            "import sys; sys.argv = ['bench_paste.py']; sys.path.insert(0, 'bench'); import bench_paste as b; "
            f"text = open({f.name!r}, encoding='utf-8').read(); "
            "kb = lambda key: int(next(l.split()[1] for l in open('/proc/self/status') if l.startswith(key))); "
            "open('/proc/self/clear_refs', 'w').write('5'); before = kb('VmRSS:'); "
            f"b.{which}(text); print(kb('VmHWM:') - before)"
        )
        out = subprocess.run([sys.executable, "-c", code], cwd=ROOT, capture_output=True, text=True, check=True)
    finally:
        os.remove(f.name)
    return int(out.stdout.split()[-1]) / 1024


if __name__ == "__main__":
    sys.exit(main())
