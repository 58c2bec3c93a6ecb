"""The largest file of each kind the application writes, and what its back
conversion ("Word/Excel↔SRT/VTT/TXT", upper part) takes: the files at the
limits of the README ("Word and Excel files"), which the writers name on the
page when they would go past them, and the worst shapes of one tag and one
text those limits let through.

Each case is one call of office_ops.convert_docx_to_srttxt on one file, in a
fresh interpreter that has imported the module (bench_office_memory's child:
idle memory before the call, growth of the peak resident memory during it,
memory not given back after it, seconds). Goal: every case converted, in
seconds, its peak below 2,048 MiB.

  forward workbook      the forward conversion's workbook of 149,999 cues
                        (150,000 rows with the title row), written by
                        office_ops.create_excel_from_srt_c
  pair workbook         the bilingual tab's workbook of 149,999 pairs (five
                        columns), written by pairsheet_ops.create_excel_from_srt
  saved again           the forward workbook as LibreOffice saves it: every
                        text a shared string of rich runs (34 elements a cue)
  NR document           a text of one line filling the 128 MB of a part, in
                        runs of 1,000,000 characters as the forward conversion
                        writes a long line
  R document            a text of 499,999 lines (1,000,000 elements)
  tags of 1 MB          a sheet of 127 attributes of 1 MB each (one tag is
                        read in time that grows with the square of its length)
  texts of 8 MB         a sheet of 15 texts of 8 MB each
  kept elements         a sheet of 2,499,000 elements that are no rows, one
                        attribute each (openpyxl keeps them while it reads)
  kept attributes       a sheet of 374,000 such elements of 8 attributes

Run from anywhere:  .venv/bin/python bench/bench_office_limits.py [CASE ...]
  [--against CHECKOUT]  runs the back conversion of another checkout (built)
                        on the same files, for a comparison in the same run.

Figures of one run (idle 143 MiB; MiB unpacked, peak and after in MiB):
  case               unpacked   peak  after  time s
  forward workbook       49.6    287      5   11.3
  pair workbook          89.6    341      5   11.7
  saved again           128.5    244      8    8.2
  NR document           121.9    794      0    3.5
  R document             18.4    382      0    2.1
  tags of 1 MB          127.0    133      1    6.8
  texts of 8 MB         120.0    122      1    1.3
  kept elements          23.8   1393      4   11.0
  kept attributes        18.6    239      3    2.6
(Before these limits every case but the R document was refused; the saved
again workbook took 50 s with openpyxl's own reading of its shared strings,
and the NR document 30 s with its runs read as pieces of their own.)
"""

import io
import os
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, ROOT)
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from bench_office_memory import MAIN, SST_CT, SST_REL, W, base_document, convert, repeated, rezip  # noqa: E402

ROWS = 150_000  # the rows of one sheet that hold a value, title row included
TITLES = ("ID", "Start", "End", "Text")
TEXT = "This is the English text of one cue, about as long as a subtitle."


def clock(ms):
    return f"{ms // 3600000:02d}:{ms // 60000 % 60:02d}:{ms // 1000 % 60:02d},{ms % 1000:03d}"


def cues(n):
    return [
        {"ID": i, "Start": clock(i * 2000), "End": clock(i * 2000 + 1500), "Text": f"{TEXT} {i}"}
        for i in range(1, n + 1)
    ]


def forward_workbook(path):
    from tab5 import office_ops

    office_ops.create_excel_from_srt_c(cues(ROWS - 1), path)


def pair_workbook(path):
    from tab3 import pairsheet_ops

    folder = os.path.dirname(path)
    # (the fourth column as a translator leaves it: translated in place)
    for name, text in (
        ("talk.srt", "これは訳した字幕の文です。"),
        ("talk_ja.srt", "これは一つの字幕の日本語の文です。"),
    ):
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            for i in range(1, ROWS):
                f.write(f"{i}\n{clock(i * 2000)} --> {clock(i * 2000 + 1500)}\n{text} {i}\n\n")
    with open(os.path.join(folder, "replacements.csv"), "w", encoding="utf-8") as f:
        f.write("find,replace\n")  # the tab's replacement dictionary: none
    cwd = os.getcwd()
    os.chdir(folder)
    try:
        written = pairsheet_ops.create_excel_from_srt(
            english_path=os.path.join(folder, "talk.srt"), japanese_path=os.path.join(folder, "talk_ja.srt")
        )[0]
    finally:
        os.chdir(cwd)
    os.replace(written, path)


def rich(text):
    props = (
        b'<rPr><sz val="11"/><color rgb="FF000000"/><rFont val="Liberation Sans"/><family val="2"/>'
        b'<charset val="1"/></rPr>'
    )
    third = len(text) // 3
    runs = (text[:third], text[third : 2 * third], text[2 * third :], b".")
    return b"<si>" + b"".join(b"<r>" + props + b'<t xml:space="preserve">' + t + b"</t></r>" for t in runs) + b"</si>"


def saved_again(path):
    original = _openpyxl_book()

    def sheet(f):
        f.write(b"<worksheet " + MAIN + b"><sheetData>")
        f.write(('<row r="1">' + "".join(f'<c r="{c}1" t="s"><v>{k}</v></c>' for k, c in enumerate("ABCD"))).encode())
        f.write(b"</row>")
        for i in range(1, ROWS):
            r, k = i + 1, 4 + 3 * (i - 1)
            f.write(
                f'<row r="{r}"><c r="A{r}" t="n"><v>{i}</v></c><c r="B{r}" t="s"><v>{k}</v></c>'
                f'<c r="C{r}" t="s"><v>{k + 1}</v></c><c r="D{r}" t="s"><v>{k + 2}</v></c></row>'.encode()
            )
        f.write(b"</sheetData></worksheet>")

    def strings(f):
        f.write(b"<sst " + MAIN + b"><si><t>ID</t></si><si><t>Start</t></si><si><t>End</t></si><si><t>Text</t></si>")
        for i in range(1, ROWS):
            f.write(f"<si><t>{clock(i * 2000)}</t></si><si><t>{clock(i * 2000 + 1500)}</t></si>".encode())
            f.write(rich(f"{TEXT} {i}".encode()))
        f.write(b"</sst>")

    rezip(original, _with_strings(original, {"xl/worksheets/sheet1.xml": sheet, "xl/sharedStrings.xml": strings}), path)


def _openpyxl_book():
    import openpyxl

    wb = openpyxl.Workbook()
    wb.active.title = "Subtitles"
    buf = io.BytesIO()
    wb.save(buf)
    return buf.getvalue()


def _with_strings(original, parts):
    with zipfile.ZipFile(io.BytesIO(original)) as z:
        types = z.read("[Content_Types].xml").replace(
            b"</Types>", b'<Override PartName="/xl/sharedStrings.xml" ContentType="' + SST_CT + b'"/></Types>'
        )
        rels = z.read("xl/_rels/workbook.xml.rels").replace(
            b"</Relationships>",
            b'<Relationship Id="rIdS" Type="' + SST_REL + b'" Target="sharedStrings.xml"/></Relationships>',
        )
    return {**parts, "[Content_Types].xml": types, "xl/_rels/workbook.xml.rels": rels}


def nr_document(path):
    run = b"<w:r><w:t>" + b"word " * 200_000 + b"</w:t></w:r>"  # 1,000,000 characters
    body = repeated(b"<w:document " + W + b"><w:body><w:p>", run, 127, b"</w:p></w:body></w:document>")
    rezip(base_document(), {"word/document.xml": body}, path)


def r_document(path):
    body = repeated(
        b"<w:document " + W + b"><w:body><w:p><w:r>",
        b"<w:t>A line of the text.</w:t><w:br/>",
        499_990,
        b"<w:t>end</w:t></w:r></w:p></w:body></w:document>",
    )
    rezip(base_document(), {"word/document.xml": body}, path)


def _sheet_with(path, unit, count):
    def sheet(f):
        f.write(b"<worksheet " + MAIN + b"><sheetData>")
        titles = "".join(
            f'<c r="{c}1" t="inlineStr"><is><t>{t}</t></is></c>' for c, t in zip("ABCD", TITLES, strict=True)
        )
        f.write(f'<row r="1">{titles}</row>'.encode())
        f.write(
            b'<row r="2"><c r="A2"><v>1</v></c><c r="B2" t="inlineStr"><is><t>00:00:01,000</t></is></c>'
            b'<c r="C2" t="inlineStr"><is><t>00:00:02,000</t></is></c>'
            b'<c r="D2" t="inlineStr"><is><t>end</t></is></c>'
        )
        for _ in range(count):
            f.write(unit)
        f.write(b"</row></sheetData></worksheet>")

    rezip(_openpyxl_book(), {"xl/worksheets/sheet1.xml": sheet}, path)


def long_tags(path):
    _sheet_with(path, b'<x a="' + b"a" * ((1 << 20) - 16) + b'"/>', 127)


def long_texts(path):
    _sheet_with(path, b"<x>" + b"a" * ((8 << 20) - 16) + b"</x>", 15)


def kept_elements(path):
    # elements openpyxl's reading of a sheet keeps (it clears rows only): the
    # sheets' 2,500,000 elements, one attribute each
    _sheet_with(path, b'<x a="1"/>', 2_499_000)


def kept_attributes(path):
    # the sheets' 3,000,000 attributes, eight an element
    _sheet_with(path, b'<x a="1" b="2" c="3" d="4" e="5" f="6" g="7" h="8"/>', 374_000)


CASES = {
    "forward workbook": ("forward_srt.xlsx", forward_workbook),
    "pair workbook": ("pair_srt.xlsx", pair_workbook),
    "saved again": ("saved_again_srt.xlsx", saved_again),
    "NR document": ("long_txtnr.docx", nr_document),
    "R document": ("lines_txtr.docx", r_document),
    "tags of 1 MB": ("tags_srt.xlsx", long_tags),
    "texts of 8 MB": ("texts_srt.xlsx", long_texts),
    "kept elements": ("elements_srt.xlsx", kept_elements),
    "kept attributes": ("attributes_srt.xlsx", kept_attributes),
}


def main():
    args = sys.argv[1:]
    against = None
    if "--against" in args:
        at = args.index("--against")
        against = os.path.abspath(args[at + 1])
        del args[at : at + 2]
    chosen = {k: v for k, v in CASES.items() if not args or k in args}
    roots = [("this", ROOT)] + ([("other", against)] if against else [])
    with tempfile.TemporaryDirectory() as tmp:
        print(
            f"{'case':18} {'checkout':8} {'file MiB':>9} {'unpacked':>9} {'idle':>6} {'peak':>6} {'after':>6} {'time s':>7}  result"
        )
        for label, (name, make) in chosen.items():
            path = os.path.join(tmp, name)
            t0 = time.perf_counter()
            make(path)
            made = time.perf_counter() - t0
            with zipfile.ZipFile(path) as z:
                unpacked = sum(i.file_size for i in z.infolist()) / 2**20
            for which, root in roots:
                figures, out = convert(root, path, tmp)
                if figures is None:
                    print(f"{label:18} {which:8} failed: {out}")
                    continue
                idle, peak, after, seconds, outputs = figures
                refused = next((line for line in out.splitlines() if "error occurred" in line), "")
                print(
                    f"{label:18} {which:8} {os.path.getsize(path) / 2**20:9.2f} {unpacked:9.1f} {idle / 1024:6.0f} "
                    f"{peak / 1024:6.0f} {after / 1024:6.0f} {seconds:7.2f}  "
                    + ("converted" if outputs else "refused " + refused[:160])
                )
            print(f"{'':18} (made in {made:.0f} s)", flush=True)
            os.remove(path)


if __name__ == "__main__":
    t = time.perf_counter()
    main()
    print(f"({time.perf_counter() - t:.0f} s)")
