"""Peak memory of the workbook tab's cue parsers, as multiples of the file's size.

Builds an English SRT file and a Japanese WebVTT file of 100,000 cues each and
reads each with tab3.pairsheet_ops.parse_srt / parse_vtt in a fresh process,
twice: once under tracemalloc (what the interpreter allocates: the line list
handed to the timestamp unifier, the texts handed on, the result) and once
without it, where the resident-set peak of the call (VmHWM, reset just before
the call; ru_maxrss where it cannot be reset) counts native memory as well.

Figures per parser, each divided by the file's size:
  result   what the returned cue list holds (tracemalloc, after the call)
  lines    what the list of lines passed to the unifier takes (built alone)
  python   peak of the interpreter's allocations during the call
  peak     peak resident growth during the call, native memory included
  beyond   peak minus result
Goal: beyond at most lines + 1, i.e. besides the result nothing but the line
list the unifier is called with and one more copy of the text.

Figures when the parsers kept every intermediate copy (native lines, the
Python line list, the unified list, the joined text and its native copy):
  parse_srt  result 7.70  peak 21.29  beyond 13.59  (goal 4.73)
  parse_vtt  result 7.45  peak 20.97  beyond 13.52  (goal 4.12)

Run from anywhere:  .venv/bin/python bench/bench_pairsheet_memory.py [cues]
"""

import json
import os
import random
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CUES = 100_000

WORDS = (
    "the a we you they it this that people time way day world life hand part place week case point "
    "number group problem fact said made found thought took came gave told really just never always"
).split()
KANA = "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん日本語字幕翻訳"


def clock(ms, sep):
    h, rest = divmod(ms, 3_600_000)
    m, rest = divmod(rest, 60_000)
    s, ms = divmod(rest, 1000)
    return f"{h:02d}:{m:02d}:{s:02d}{sep}{ms:03d}"


def build(folder, count):
    """Paths of an English SRT file and a Japanese WebVTT file of count cues each."""
    rng = random.Random(7)
    en, ja = [], ["WEBVTT\n\n"]
    t = 1000
    for i in range(1, count + 1):
        end = t + rng.randint(1500, 4000)
        words = [rng.choice(WORDS) for _ in range(rng.randint(6, 12))]
        body = " ".join(words[:6]) + ("\n" + " ".join(words[6:]) if len(words) > 6 else "")
        kana = "".join(rng.choice(KANA) for _ in range(rng.randint(10, 24)))
        en.append(f"{i}\n{clock(t, ',')} --> {clock(end, ',')}\n{body}\n\n")
        ja.append(f"{i}\n{clock(t, '.')} --> {clock(end, '.')}\n{kana}\n\n")
        t = end + rng.randint(0, 500)
    paths = {}
    for name, parts in (("talk.srt", en), ("talk_ja.vtt", ja)):
        paths[name] = os.path.join(folder, name)
        with open(paths[name], "w", encoding="utf-8") as f:
            f.write("".join(parts))
    return paths


CHILD = r"""
import json, os, re, resource, sys, tracemalloc
sys.path.insert(0, sys.argv[1])
os.chdir(sys.argv[1])
import tab3.pairsheet_ops as p
path, mode = sys.argv[2], sys.argv[3]
parse = p.parse_vtt if path.endswith(".vtt") else p.parse_srt

def hwm_kib():
    return int(re.search(r"VmHWM:\s+(\d+)", open("/proc/self/status").read()).group(1))

def rss_kib():
    return int(re.search(r"VmRSS:\s+(\d+)", open("/proc/self/status").read()).group(1))

out = {}
if mode == "python":
    tracemalloc.start()
    with open(path, encoding="utf-8") as f:
        lines = f.readlines()
    out["lines"] = tracemalloc.get_traced_memory()[0]
    del lines
    tracemalloc.reset_peak()
    base = tracemalloc.get_traced_memory()[0]
    result = parse(path)
    current, peak = tracemalloc.get_traced_memory()
    out["result"], out["python"], out["cues"] = current - base, peak - base, len(result)
else:
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        base, peak_of = rss_kib(), hwm_kib
    except OSError:
        base, peak_of = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, \
            lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    result = parse(path)
    out["peak"] = (peak_of() - base) * 1024
print(json.dumps(out))
"""


def child(path, mode):
    run = subprocess.run([sys.executable, "-c", CHILD, ROOT, path, mode], capture_output=True, text=True, check=True)
    return json.loads(run.stdout.strip().splitlines()[-1])


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else CUES
    with tempfile.TemporaryDirectory() as folder:
        paths = build(folder, count)
        print(f"{count} cues; figures are multiples of the file's size")
        print(f"{'parser':10} {'MB':>6} {'result':>7} {'lines':>7} {'python':>7} {'peak':>7} {'beyond':>7} {'goal':>7}")
        for name, path in paths.items():
            size = os.path.getsize(path)
            py_side = child(path, "python")
            native = child(path, "rss")
            x = {k: v / size for k, v in {**py_side, **native}.items() if k != "cues"}
            beyond = x["peak"] - x["result"]
            goal = x["lines"] + 1
            parser = "parse_vtt" if name.endswith(".vtt") else "parse_srt"
            print(
                f"{parser:10} {size / 1e6:6.1f} {x['result']:7.2f} {x['lines']:7.2f} {x['python']:7.2f} "
                f"{x['peak']:7.2f} {beyond:7.2f} {goal:7.2f}  {'ok' if beyond <= goal else 'OVER'}"
                f"  ({py_side['cues']} cues)"
            )


if __name__ == "__main__":
    main()
