"""Resident memory of the server around the largest input of each road: does
the memory a large call took come back once the call has ended?

One process plays the server: it imports the page's modules and runs the
roads one after the other, each call on a thread of its own as the page's
handlers run (the memory allocator gives each thread an arena of its own).
Figures per road, in MiB:
  before  resident memory before the call
  peak    peak resident memory during the call (VmHWM, reset before it)
  after   resident memory once the call has returned
  kept    after - before: what the call did not give back
Goal: kept below 100 MiB for every road.

  .venv/bin/python bench/bench_server_memory.py [--root CHECKOUT] [--cues N]

--root runs another checkout's built modules (a baseline, e.g. the main
branch) with the same inputs; --cues sets the size of the subtitle inputs
(default 100,000 cues; the word list then holds 150,000 words, about 12 MB).

Figures of one run each (MiB; "main" is the build before every outermost
native call gave back what it freed, same inputs):
                              100,000 cues           250,000 cues
                           before peak after      before  peak after
  regrouping        main      185  366   352         201   641   601
                    this      184  363   218         201   641   268
  paste             main      352  505   474         601  1016   895
                    this      218  493   227         268   968   276
  caption split     main      474  474   474         895   895   895
                    this      227  258   227         276   333   276
  office: forward   main      474  579   519         895  1228  1067
                    this      227  554   239         276  1120   290
  office: back      main      519  518   253        1067  1067   348
                    this      239  239   239         290   291   291
  bilingual         main      253  588   509         348  1199   997
                    this      239  576   282         291  1204   309
  revival           main      509  607   593         997  1244  1198
                    this      282  340   295         309   620   352
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KEPT_GOAL_KIB = 100 * 1024


def clock(ms, sep=","):
    return f"{ms // 3600000:02d}:{ms // 60000 % 60:02d}:{ms // 1000 % 60:02d}{sep}{ms % 1000:03d}"


def write_srt(path, cues, japanese=False):
    with open(path, "w", encoding="utf-8") as f:
        for n in range(cues):
            if japanese:
                text = f"これは話の{n}番目の文で、" if n % 2 == 0 else "ここで終わります。次が始まります。"
            else:
                text = f"This is sentence {n} of the talk, and it goes on" if n % 2 == 0 else "until it ends here."
            f.write(f"{n + 1}\n{clock(n * 2000)} --> {clock(n * 2000 + 1500)}\n{text}\n\n")


def write_word_list(path, words):
    items = []
    for n in range(words):
        word = " end." if n % 12 == 11 else f" word{n % 97}"
        items.append({"start": n * 0.4, "end": n * 0.4 + 0.3, "word": word, "probability": 0.9})
    with open(path, "w", encoding="utf-8") as f:
        json.dump(items, f)


def make_inputs(folder, cues):
    paths = {
        "english": os.path.join(folder, "talk.srt"),
        "japanese": os.path.join(folder, "talk_ja.srt"),
        "words": os.path.join(folder, "talk.json"),
    }
    write_srt(paths["english"], cues)
    write_srt(paths["japanese"], cues, japanese=True)
    write_word_list(paths["words"], cues * 3 // 2)
    return paths


CHILD = r"""
import json, sys, threading
sys.path.insert(0, sys.argv[1])
paths = json.loads(sys.argv[2])
import ui_builder
t1, t3, t5, t7, t8, json_rv = (ui_builder.t1, ui_builder.t3, ui_builder.t5, ui_builder.t7, ui_builder.t8,
                               ui_builder.json_rv)


def kib(field):
    with open("/proc/self/status") as f:
        return next(int(l.split()[1]) for l in f if l.startswith(field + ":"))


def on_a_thread(call):
    done = []
    thread = threading.Thread(target=lambda: done.append(call()))
    thread.start()
    thread.join()
    return done[0]


japanese = open(paths["japanese"], encoding="utf-8").read()
state = {}
roads = [
    ("regrouping", lambda: state.setdefault("regrouped", t7.process_file(paths["english"]))),
    ("paste of the translation", lambda: t7.vtt_translate(paths["english"], japanese, state["regrouped"][2])),
    ("caption split", lambda: t8.process_and_display([paths["japanese"]])),
    ("office: to Word/Excel", lambda: state.setdefault("office", t5.process_doc_files([paths["english"]]))),
    ("office: back to SRT", lambda: t5.convert_docx_to_srttxt([p for p in state["office"] if p.endswith(".xlsx")])),
    ("bilingual workbook", lambda: t3.create_excel_from_srt(english_path=paths["english"],
                                                            japanese_path=paths["japanese"], tail="")),
    ("revival (word list)", lambda: json_rv.run_spacy2([paths["words"]])),
]
for name, call in roads:
    before = kib("VmRSS")
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    on_a_thread(call)
    print("ROAD " + json.dumps([name, before, kib("VmHWM"), kib("VmRSS")]), flush=True)
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=ROOT)
    parser.add_argument("--cues", type=int, default=100_000)
    args = parser.parse_args()
    missed = []
    with tempfile.TemporaryDirectory() as tmp:
        paths = make_inputs(tmp, args.cues)
        print(f"{args.root}: {args.cues} cues, word list {os.path.getsize(paths['words']) / 2**20:.1f} MiB")
        print(f"{'road':28} {'before':>7} {'peak':>7} {'after':>7} {'kept':>7}")
        child = subprocess.Popen(
            [sys.executable, "-c", CHILD, args.root, json.dumps(paths)],
            cwd=args.root,
            env=dict(os.environ, TMPDIR=tmp, PYTHONDONTWRITEBYTECODE="1", GRADIO_ANALYTICS_ENABLED="False"),
            stdout=subprocess.PIPE,
            text=True,
        )
        for line in child.stdout:
            if not line.startswith("ROAD "):
                continue
            name, before, peak, after = json.loads(line.removeprefix("ROAD "))
            if after - before >= KEPT_GOAL_KIB:
                missed.append(name)
            print(
                f"{name:28} {before / 1024:7.0f} {peak / 1024:7.0f} {after / 1024:7.0f} {(after - before) / 1024:7.0f}",
                flush=True,
            )
        if child.wait() != 0:
            sys.exit("the server's process failed")
    if missed:
        sys.exit("goal missed: kept 100 MiB or more after " + ", ".join(missed))


if __name__ == "__main__":
    main()
