"""Speed of the office conversion's roads on files of a ten-hour recording,
against another checkout (built) in the same run.

Roads, each one call in a fresh interpreter that has imported the module and
made one small call first (its seconds counted alone):
  forward SRT    office_ops.process_doc_files on an English SRT of 12,000 cues
  forward NR     office_ops.process_doc_files on an NR text of 1 MB (one line)
  back workbook  office_ops.convert_docx_to_srttxt on the forward workbook,
                 its text column translated (text cells)
  back typed     the same with every text cell a number in "#,##0" (a
                 spreadsheet's typed values, read as shown)
  back NR        office_ops.convert_docx_to_srttxt on the forward NR document
The checkouts take turns, ROUNDS (7) runs each; the median of each counts.
Goal: no road more than 5 % slower than the other checkout's (main's).

Run:  .venv/bin/python bench/bench_office_roads.py --against CHECKOUT
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROUNDS = 7
CUES = 12_000

CHILD = """
import json, os, shutil, sys, time
sys.path.insert(0, sys.argv[1])
from tab5 import office_ops
import gradio.context

road, source, small = sys.argv[2], sys.argv[3], sys.argv[4]
call = office_ops.process_doc_files if road.startswith("forward") else office_ops.convert_docx_to_srttxt
call([small])  # (warm)
t0 = time.perf_counter()
result = call([source])
print("RESULT " + json.dumps([time.perf_counter() - t0, len(result)]))
"""


def clock(ms):
    return f"{ms // 3600000:02d}:{ms // 60000 % 60:02d}:{ms // 1000 % 60:02d},{ms % 1000:03d}"


def make_files(folder):
    sys.path.insert(0, ROOT)
    import openpyxl

    from tab5 import office_ops

    def srt(path, n):
        with open(path, "w", encoding="utf-8") as f:
            for i in range(1, n + 1):
                f.write(
                    f"{i}\n{clock(i * 3000)} --> {clock(i * 3000 + 2500)}\nThe English text of cue {i}, a line.\n\n"
                )
        return path

    files = {}
    files["forward SRT"] = (srt(f"{folder}/talk.srt", CUES), srt(f"{folder}/small.srt", 3))
    for name, size in (("talk_NR.txt", 1 << 20), ("small_NR.txt", 100)):
        with open(f"{folder}/{name}", "w", encoding="utf-8") as f:
            f.write(("A sentence of the transcript. " * (size // 30 + 1))[:size])
    files["forward NR"] = (f"{folder}/talk_NR.txt", f"{folder}/small_NR.txt")
    [book] = office_ops.process_doc_files([f"{folder}/talk.srt"])
    [small_book] = office_ops.process_doc_files([f"{folder}/small.srt"])
    [doc] = office_ops.process_doc_files([f"{folder}/talk_NR.txt"])
    [small_doc] = office_ops.process_doc_files([f"{folder}/small_NR.txt"])
    for name, path in (("talk_srt.xlsx", book), ("small_srt.xlsx", small_book), ("talk_txtnr.docx", doc)):
        shutil.copy(path, f"{folder}/{name}")
    shutil.copy(small_doc, f"{folder}/small_txtnr.docx")
    wb = openpyxl.load_workbook(book)
    for row in wb.active.iter_rows(min_row=2):
        row[3].value = row[0].value * 1000
        row[3].number_format = "#,##0"
    wb.save(f"{folder}/typed_srt.xlsx")
    files["back workbook"] = (f"{folder}/talk_srt.xlsx", f"{folder}/small_srt.xlsx")
    files["back typed"] = (f"{folder}/typed_srt.xlsx", f"{folder}/small_srt.xlsx")
    files["back NR"] = (f"{folder}/talk_txtnr.docx", f"{folder}/small_txtnr.docx")
    return files


def run(root, road, source, small, tmp):
    done = subprocess.run(
        [sys.executable, "-c", CHILD, root, road, source, small],
        capture_output=True,
        text=True,
        env=dict(os.environ, TMPDIR=tmp, OMP_NUM_THREADS="1", OPENBLAS_NUM_THREADS="1"),
    )
    line = next((out for out in done.stdout.splitlines() if out.startswith("RESULT ")), None)
    if line is None:
        raise RuntimeError(done.stderr[-2000:])
    seconds, outputs = json.loads(line.removeprefix("RESULT "))
    assert outputs == 1, (road, root)
    return seconds


def main():
    if "--against" not in sys.argv:
        sys.exit(__doc__)
    other = os.path.abspath(sys.argv[sys.argv.index("--against") + 1])
    with tempfile.TemporaryDirectory() as tmp:
        files = make_files(tmp)
        print(f"{'road':14} {'this s':>8} {'other s':>8} {'ratio':>7}")
        for road, (source, small) in files.items():
            times = {ROOT: [], other: []}
            for _ in range(ROUNDS):
                for root in times:
                    times[root].append(run(root, road, source, small, tmp))
            mine, theirs = statistics.median(times[ROOT]), statistics.median(times[other])
            print(f"{road:14} {mine:8.3f} {theirs:8.3f} {mine / theirs:7.3f}", flush=True)


if __name__ == "__main__":
    main()
