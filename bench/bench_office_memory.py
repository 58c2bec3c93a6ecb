"""Memory of the back conversion ("Word/Excel↔SRT/VTT/TXT", upper part) for the
worst files its limits let through, and for hostile files it refuses.

Each case is one call of office_ops.convert_docx_to_srttxt on one file, in a
fresh interpreter that has imported the module (its memory then is the idle
baseline, measured in the same run). Figures per case, in MiB:
  idle    resident memory before the call
  peak    growth of the peak resident memory during the call (VmHWM, reset first)
  after   resident memory after the call, above idle (what is not given back)
  time    seconds of the call
Goal: peak below 2,048 MiB for every case, after small.

The worst accepted files fill limits of the README: a Word document whose
two XML parts that python-docx parses hold nearly 1,000,000 elements and
attributes each (2,000,000 of each together, the bytes inside their tags near
64 MB); a workbook whose sheet holds 50,000 rows of 8 cells that hold a value
and 300,000 shared strings; a workbook whose styles hold 990,000 cell
formats. (The largest files the application writes, and the worst shapes of
the limits of a workbook's sheets and shared strings, are
bench_office_limits.py's.)
The refused ones: the entity bomb (a shared string that uses an entity two
million times), 60 MB of attributes in a 3 MB document, and a sheet past the
rows.

Run from anywhere:  .venv/bin/python bench/bench_office_memory.py [--full]
(by default the baseline and the refused files, a few seconds; --full adds the
worst accepted files, about a minute.)

Figures of one run (--full; idle 149 MiB):
  refused: entity bomb, attribute flood, rows    peak 0-1    after 0-1
  worst accepted document                        peak 899    after 0     2.9 s
  worst accepted workbook                        peak 298    after 7     7.3 s
  worst accepted workbook styles                 peak 751    after 7    16.1 s
(Before these limits the entity bomb took 225 s and 3.6 GB, the attribute
flood 6.5 GB, not given back.)
"""

import io
import json
import os
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, ROOT)

import docx  # noqa: E402
import openpyxl  # noqa: E402

W = b'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
SST_CT = b"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"
SST_REL = b"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings"
MAIN = b'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'


def rezip(original, replaced, path):
    """`original` (bytes of a zip) with parts replaced or added: name -> bytes or a function writing to a file."""
    with zipfile.ZipFile(io.BytesIO(original)) as zin, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for info in zin.infolist():
            if info.filename not in replaced:
                z.writestr(info.filename, zin.read(info.filename))
        for name, data in replaced.items():
            with z.open(name, "w") as f:
                data(f) if callable(data) else f.write(data)


def repeated(head, unit, count, tail):
    def write(f):
        f.write(head)
        chunk = unit * 10000
        for _ in range(count // 10000):
            f.write(chunk)
        f.write(unit * (count % 10000))
        f.write(tail)

    return write


def base_document():
    d = docx.Document()
    d.add_paragraph("こんにちは。")
    buf = io.BytesIO()
    d.save(buf)
    return buf.getvalue()


def base_workbook(cues=0):
    wb = openpyxl.Workbook()
    wb.active.title = "Subtitles"
    for n in range(1, cues + 1):
        wb.active.append((n, f"00:00:{n:02d},000", f"00:00:{n:02d},500", f"字幕{n}。"))
    buf = io.BytesIO()
    wb.save(buf)
    return buf.getvalue()


def worst_document(path):
    # each element one attribute: 990,000 of both in each of two parts, ~62 MB inside tags
    unit = b'<w:p w:rsidR="' + b"0" * 14 + b'"/>'
    body = repeated(
        b"<w:document " + W + b"><w:body>", unit, 990_000, b"<w:p><w:r><w:t>end</w:t></w:r></w:p></w:body></w:document>"
    )
    styles = repeated(b"<w:styles " + W + b">", b'<w:style w:type="' + b"p" * 12 + b'"/>', 990_000, b"</w:styles>")
    rezip(base_document(), {"word/document.xml": body, "word/styles.xml": styles}, path)


def worst_workbook(path):
    rows, cells = 50_000, 8
    strings = 300_000  # <si><t>…</t></si>: 2 elements each, ~200 bytes

    def sheet(f):
        f.write(b"<worksheet " + MAIN + b"><sheetData>")
        k = 0
        for r in range(1, rows + 1):
            row = [f'<row r="{r}"><c><v>{r}</v></c>'.encode()]
            row.append(f'<c t="inlineStr"><is><t>00:00:{r % 60:02d},000</t></is></c>'.encode())
            row.append(f'<c t="inlineStr"><is><t>00:00:{r % 60:02d},500</t></is></c>'.encode())
            for _ in range(cells - 3):
                row.append(f'<c t="s"><v>{k % strings}</v></c>'.encode())
                k += 1
            row.append(b"</row>")
            f.write(b"".join(row))
        f.write(b"</sheetData></worksheet>")

    text = ("字幕の文です。" * 9).encode()
    sst = repeated(b"<sst " + MAIN + b">", b"<si><t>" + text + b"</t></si>", strings, b"</sst>")
    original = base_workbook()
    with zipfile.ZipFile(io.BytesIO(original)) as z:
        types = z.read("[Content_Types].xml").replace(
            b"</Types>", b'<Override PartName="/xl/sharedStrings.xml" ContentType="' + SST_CT + b'"/></Types>'
        )
        rels = z.read("xl/_rels/workbook.xml.rels").replace(
            b"</Relationships>",
            b'<Relationship Id="rIdS" Type="' + SST_REL + b'" Target="sharedStrings.xml"/></Relationships>',
        )
    parts = {"xl/worksheets/sheet1.xml": sheet, "xl/sharedStrings.xml": sst}
    parts.update({"[Content_Types].xml": types, "xl/_rels/workbook.xml.rels": rels})
    rezip(original, parts, path)


def worst_styles(path):
    # the styles openpyxl builds objects of: 990,000 cell formats of one attribute each
    original = base_workbook(10)
    styles = zipfile.ZipFile(io.BytesIO(original)).read("xl/styles.xml")
    head, rest = styles.split(b"<cellXfs", 1)
    tail = b"</cellXfs>" + rest.split(b"</cellXfs>", 1)[1]
    xfs = repeated(head + b'<cellXfs count="1">', b'<xf numFmtId="0"/>', 990_000, tail)
    rezip(original, {"xl/styles.xml": xfs}, path)


def entity_bomb(path):
    head = b'<?xml version="1.0"?><!DOCTYPE sst [<!ENTITY a "' + b"x" * 1000 + b'">]><sst ' + MAIN + b"><si><t>"
    rezip(base_workbook(), {"xl/sharedStrings.xml": repeated(head, b"&a;", 2_000_000, b"</t></si></sst>")}, path)


def attribute_flood(path):
    unit = b'<w:p w:rsidR="00A1B2C3" w:rsidRDefault="00A1B2C3" w:rsidP="00A1B2C3" w:x="1"/>'
    body = repeated(b"<w:document " + W + b"><w:body>", unit, 750_000, b"</w:body></w:document>")
    rezip(base_document(), {"word/document.xml": body}, path)


def row_flood(path):
    sheet = repeated(
        b"<worksheet " + MAIN + b"><sheetData>", b"<row><c><v>1</v></c></row>", 400_000, b"</sheetData></worksheet>"
    )
    rezip(base_workbook(), {"xl/worksheets/sheet1.xml": sheet}, path)


CASES = {
    "small workbook (baseline)": ("small_srt.xlsx", lambda p: rezip(base_workbook(10), {}, p), False),
    "refused: entity bomb": ("entity_srt.xlsx", entity_bomb, False),
    "refused: attribute flood": ("attributes_txtr.docx", attribute_flood, False),
    "refused: rows past the limit": ("rows_srt.xlsx", row_flood, False),
    "worst accepted document": ("worst_txtr.docx", worst_document, True),
    "worst accepted workbook": ("worst_srt.xlsx", worst_workbook, True),
    "worst accepted workbook styles": ("styles_srt.xlsx", worst_styles, True),
}

CHILD = """
import json, resource, sys, time
sys.path.insert(0, sys.argv[1])
from tab5 import office_ops
import gradio.context

def kib(field):
    with open("/proc/self/status") as f:
        return next(int(l.split()[1]) for l in f if l.startswith(field + ":"))

office_ops.convert_docx_to_srttxt([])  # (warm)
idle = kib("VmRSS")
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
t0 = time.perf_counter()
result = office_ops.convert_docx_to_srttxt([sys.argv[2]])
seconds = time.perf_counter() - t0
print("RESULT " + json.dumps([idle, kib("VmHWM") - idle, kib("VmRSS") - idle, seconds, len(result)]))
"""


def convert(root, path, tmp):
    """The back conversion of path in a fresh interpreter of the checkout root: (its RESULT line's
    figures, what it printed), or (None, the end of its error output) when it gave none."""
    done = subprocess.run(
        [sys.executable, "-c", CHILD, root, path],
        capture_output=True,
        text=True,
        env=dict(os.environ, TMPDIR=tmp, OMP_NUM_THREADS="1", OPENBLAS_NUM_THREADS="1"),
    )
    line = next((out for out in done.stdout.splitlines() if out.startswith("RESULT ")), None)
    if line is None:
        return None, done.stderr[-2000:]
    return json.loads(line.removeprefix("RESULT ")), done.stdout


def main():
    quick = "--full" not in sys.argv
    with tempfile.TemporaryDirectory() as tmp:
        print(f"{'case':32} {'file MiB':>9} {'idle':>7} {'peak':>7} {'after':>7} {'time s':>7}  result")
        for label, (name, make, heavy) in CASES.items():
            if quick and heavy:
                continue
            path = os.path.join(tmp, name)
            make(path)
            result, said = convert(ROOT, path, tmp)
            if result is None:
                print(label, "failed:", said)
                continue
            idle, peak, after, seconds, outputs = result
            size = os.path.getsize(path) / 2**20
            print(
                f"{label:32} {size:9.2f} {idle / 1024:7.0f} {peak / 1024:7.0f} {after / 1024:7.0f} {seconds:7.2f}"
                f"  {'converted' if outputs else 'refused'}"
            )


if __name__ == "__main__":
    t = time.perf_counter()
    main()
    print(f"({time.perf_counter() - t:.0f} s)")
