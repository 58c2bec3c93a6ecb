"""Uploads of the back conversion that are not what their names say: files of
other kinds, damaged files and archives that unpack to far more than they
hold. Each is refused with a message that names it by its base name, before
python-docx or openpyxl is handed it, and the server's memory stays bounded."""

import io
import json
import os
import struct
import subprocess
import sys
import textwrap
import zipfile

import docx
import openpyxl
import pytest

from tab5 import office_ops as o

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MB = 1 << 20
SRT_ROWS = [(1, "00:00:01,000", "00:00:02,000", "こんにちは。"), (2, "00:00:02,000", "00:00:03,000", "さようなら。")]


def workbook_bytes():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Subtitles"
    for row in [("ID", "Start", "End", "English Subtitle"), *SRT_ROWS]:
        ws.append(row)
    buf = io.BytesIO()
    wb.save(buf)
    return buf.getvalue()


def document_bytes():
    d = docx.Document()
    d.add_paragraph("こんにちは。")
    buf = io.BytesIO()
    d.save(buf)
    return buf.getvalue()


def repack(path, original, part, head, unit, count, tail=b""):
    """`original` with `part` replaced by head + unit * count + tail, written piece by piece (small on disk)."""
    with zipfile.ZipFile(io.BytesIO(original)) as zin, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for info in zin.infolist():
            if info.filename != part:
                z.writestr(info.filename, zin.read(info.filename))
                continue
            with z.open(part, "w") as f:
                f.write(head)
                chunk = unit * max(1, (1 << 20) // len(unit))
                whole, rest = divmod(count, max(1, (1 << 20) // len(unit)))
                for _ in range(whole):
                    f.write(chunk)
                f.write(unit * rest)
                f.write(tail)
    return str(path)


def document_bomb(path, inflated):
    """A Word document whose document.xml unpacks to about `inflated` bytes of empty paragraphs."""
    xml = zipfile.ZipFile(io.BytesIO(document_bytes())).read("word/document.xml")
    head, tail = xml.split(b"<w:body>")
    return repack(path, document_bytes(), "word/document.xml", head + b"<w:body>", b"<w:p/>", inflated // 6, tail)


SHEET_HEAD = b'<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
SHEET_TAIL = b"</sheetData></worksheet>"


def sheet_bomb(path, unit, count):
    """A workbook whose sheet holds `unit` `count` times."""
    return repack(path, workbook_bytes(), "xl/worksheets/sheet1.xml", SHEET_HEAD, unit, count, SHEET_TAIL)


def two_sheet_bomb(path, unit, count):
    """A workbook of two sheets, each holding `unit` `count` times."""
    wb = openpyxl.Workbook()
    wb.active.title = "Subtitles"
    wb.create_sheet("Sheet2")
    buf = io.BytesIO()
    wb.save(buf)
    first = path.with_suffix(".part")
    repack(first, buf.getvalue(), "xl/worksheets/sheet1.xml", SHEET_HEAD, unit, count, SHEET_TAIL)
    repack(path, first.read_bytes(), "xl/worksheets/sheet2.xml", SHEET_HEAD, unit, count, SHEET_TAIL)
    first.unlink()
    return str(path)


def lying_bomb(path, inflated):
    """A Word document whose document.xml says it unpacks to 1,000 bytes and unpacks to `inflated`."""
    document_bomb(path, inflated)
    data = bytearray(path.read_bytes())
    at = struct.unpack_from("<I", data, data.rfind(b"PK\x05\x06") + 16)[0]
    while data[at : at + 4] == b"PK\x01\x02":
        n, m, k = struct.unpack_from("<HHH", data, at + 28)
        if data[at + 46 : at + 46 + n] == b"word/document.xml":
            # the size in the central directory and in the local header
            struct.pack_into("<I", data, at + 24, 1000)
            struct.pack_into("<I", data, struct.unpack_from("<I", data, at + 42)[0] + 22, 1000)
        at += 46 + n + m + k
    path.write_bytes(bytes(data))
    return str(path)


def many_parts(path, count):
    with zipfile.ZipFile(io.BytesIO(workbook_bytes())) as zin, zipfile.ZipFile(path, "w") as z:
        for info in zin.infolist():
            z.writestr(info.filename, zin.read(info.filename))
        for k in range(count):
            z.writestr(f"xl/media/p{k}.bin", b"")
    return str(path)


def many_large_parts(path, count, size):
    with zipfile.ZipFile(io.BytesIO(workbook_bytes())) as zin, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for info in zin.infolist():
            z.writestr(info.filename, zin.read(info.filename))
        for k in range(count):
            with z.open(f"xl/media/p{k}.bin", "w") as f:
                for _ in range(size // MB):
                    f.write(b"\0" * MB)
    return str(path)


# ------------------------------------------------------------ files of other kinds

XLSX_OTHER = (
    "はExcelのブック（.xlsx）ではありません。表計算ソフト（Excelなど）で開いて .xlsx 形式で保存してから変換してください。 "
    "({name} is not an Excel workbook (.xlsx). Open it in a spreadsheet program such as Excel, save it as .xlsx, "
    "then convert it again.)"
)
DOCX_OTHER = (
    "はWord文書（.docx）ではありません。ワープロソフト（Wordなど）で開いて .docx 形式で保存してから変換してください。 "
    "({name} is not a Word document (.docx). Open it in a word processor such as Word, save it as .docx, "
    "then convert it again.)"
)
OLE2 = b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + bytes(4088)  # an old .xls/.doc, or an encrypted Office file


@pytest.mark.parametrize(
    "name, data, told",
    [
        ("talk_srt.xlsx", b"ID,Start,End,Text\n1,00:00:01,000,x\n", XLSX_OTHER),
        ("talk_srt.xlsx", b"", XLSX_OTHER),
        (
            "talk_srt.xlsx",
            OLE2,
            "は古い形式のExcelファイル（.xls）か、パスワードで保護されたファイルのため読めません。表計算ソフト（Excelなど）で開き、"
            "パスワードがあれば外して、.xlsx 形式で保存してから変換してください。 ({name} cannot be read: it is an old Excel "
            "file (.xls) or a password-protected file.",
        ),
        (
            "talk_srt.xlsx",
            workbook_bytes()[:2000],
            "は壊れているか途中で切れているため、Excelのブック（.xlsx）として読めません。元のファイルをもう一度ダウンロードするか、"
            "表計算ソフト（Excelなど）で .xlsx 形式で保存し直してから変換してください。 ({name} is damaged or cut short,",
        ),
        (
            "talk_vtt.xlsx",
            document_bytes(),
            "はWord文書（.docx）で、Excelのブック（.xlsx）ではありません。ファイルの名前と中身が合っているか確かめてください。 "
            "({name} is a Word document (.docx), not an Excel workbook (.xlsx).",
        ),
        ("talk_txtnr.docx", "こんにちは。".encode(), DOCX_OTHER),
        (
            "talk_txtnr.docx",
            OLE2,
            "は古い形式のWordファイル（.doc）か、パスワードで保護されたファイルのため読めません。",
        ),
        (
            "talk_txtr.docx",
            document_bytes()[:-100],
            "は壊れているか途中で切れているため、Word文書（.docx）として読めません。",
        ),
        ("talk_txtr.docx", workbook_bytes(), "はExcelのブック（.xlsx）で、Word文書（.docx）ではありません。"),
    ],
    ids=["csv", "empty", "old xls", "cut xlsx", "docx as xlsx", "text", "old doc", "cut docx", "xlsx as docx"],
)
def test_a_file_of_another_kind_is_named_with_what_to_do(tmp_path, tmp_root, page_warnings, name, data, told):
    folder = tmp_path / "upload folder"
    folder.mkdir()
    (folder / name).write_bytes(data)
    assert o.convert_docx_to_srttxt([str(folder / name)]) == []
    [message] = page_warnings
    assert message.startswith(f"An error occurred while processing {name}: 「{name}」" + told.format(name=name))
    assert str(folder) not in message  # the server's folders stay out of it


def test_the_converters_themselves_refuse_with_the_message(tmp_path):
    src = tmp_path / "notes.csv"
    src.write_text("a,b\n", encoding="utf-8")
    with pytest.raises(ValueError, match="^「notes.csv」はExcelのブック"):
        o.excel_to_srt(str(src), str(tmp_path / "o.srt"))
    assert sorted(os.listdir(tmp_path)) == ["notes.csv"]


# ------------------------------------------------------------ archives that unpack to far more

TOO_LARGE = "は、この変換で読める大きさの上限を超えるため、読み込みませんでした（"
DAMAGED = "は壊れているか途中で切れているため、"

# (file name, how to make it, what the refusal says)
BOMBS = [
    # document.xml of 200 MB (a 3.2 MB file of 2 GB took the server to 24 GB)
    (
        "big_txtnr.docx",
        lambda p: document_bomb(p, 200 * MB),
        TOO_LARGE + "中の「word/document.xml」が 128 MB を超えます）",
    ),
    # a size the archive does not hold to
    ("lying_txtnr.docx", lambda p: lying_bomb(p, 200 * MB), DAMAGED),
    # within the bytes, past the elements (5 million empty paragraphs)
    (
        "dense_txtr.docx",
        lambda p: document_bomb(p, 30 * MB),
        TOO_LARGE + "中の「word/document.xml」の要素が 1,000,000 個を超えます）",
    ),
    # a sheet of 200 MB of empty rows (1 GB took the server past 8 GB)
    (
        "rows_srt.xlsx",
        lambda p: sheet_bomb(p, b"<row/>", 200 * MB // 6),
        TOO_LARGE + "中の「xl/worksheets/sheet1.xml」が",
    ),
    # within the bytes and the elements, past the rows that hold a value
    (
        "rows_vtt.xlsx",
        lambda p: sheet_bomb(p, b"<row><c><v>1</v></c></row>", 160_000),
        TOO_LARGE + "シート「Subtitles」の値のある行が 150,000 行を超えます）",
    ),
    # two sheets, past the cells that hold a value
    (
        "wide_srt.xlsx",
        lambda p: two_sheet_bomb(p, b"<row>" + b"<c><v>1</v></c>" * 60 + b"</row>", 8400),
        TOO_LARGE + "値のあるセルが 1,000,000 個を超えます）",
    ),
    ("parts_srt.xlsx", lambda p: many_parts(p, 10_000), TOO_LARGE + "中のファイルが 10,000 個を超えます）"),
    ("total_srt.xlsx", lambda p: many_large_parts(p, 5, 60 * MB), TOO_LARGE + "中身の合計が 256 MB を超えます）"),
]


def run_capped(paths, runs, headroom=300 * MB):
    """The back conversion of `paths` in a child process whose address space may grow by `headroom` only,
    its run folders under `runs`.

    Returns (result list, printed lines) or fails with what the child printed."""
    script = textwrap.dedent(
        """
        import json, resource, sys
        sys.path.insert(0, sys.argv[1])
        from tab5 import office_ops
        import gradio.context  # (imported on the first warning)
        size = int(next(l for l in open("/proc/self/status") if l.startswith("VmSize:")).split()[1]) * 1024
        limit = size + int(sys.argv[2])
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        result = office_ops.convert_docx_to_srttxt(json.loads(sys.argv[3]))
        print("RESULT " + json.dumps(result))
        """
    )
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1", TMPDIR=str(runs))
    done = subprocess.run(
        [sys.executable, "-c", script, ROOT, str(headroom), json.dumps(paths)],
        capture_output=True,
        text=True,
        env=env,
        timeout=600,
    )
    assert done.returncode == 0, done.stdout[-2000:] + done.stderr[-4000:]
    lines = done.stdout.splitlines()
    return json.loads(lines[-1].removeprefix("RESULT ")), lines[:-1]


def test_bombs_are_refused_with_bounded_memory(tmp_path):
    paths = [make(tmp_path / name) for name, make, _ in BOMBS]
    assert all(os.path.getsize(p) < 4 * MB for p in paths)  # small on disk
    good = str(tmp_path / "good_srt.xlsx")
    with open(good, "wb") as f:
        f.write(workbook_bytes())
    runs = tmp_path / "runs"
    runs.mkdir()
    result, printed = run_capped([*paths, good], runs)
    assert os.path.dirname(os.path.dirname(result[0])) == str(runs)
    assert [os.path.basename(p) for p in result] == ["good_ja.srt"]
    for (name, _, told), line in zip(BOMBS, printed, strict=True):
        assert line.startswith(f"An error occurred while processing {name}: 「{name}」"), line
        assert told in line, line
        assert str(tmp_path) not in line


def test_bombs_give_no_output_and_a_page_warning(tmp_path, tmp_root, page_warnings):
    # (the light ones, in this process)
    light = [(name, make, told) for name, make, told in BOMBS if name in ("lying_txtnr.docx", "rows_vtt.xlsx")]
    assert o.convert_docx_to_srttxt([make(tmp_path / name) for name, make, _ in light]) == []
    for (name, _, told), shown in zip(light, page_warnings, strict=True):
        assert shown.startswith(f"An error occurred while processing {name}: 「{name}」") and told in shown
    assert [f for d in os.listdir(tmp_root) for f in os.listdir(tmp_root / d)] == []


def test_the_largest_real_files_pass(tmp_path, tmp_root, page_warnings):
    # a ten-hour recording: some 12,000 cues, and its R text of as many sentences
    cues = [
        {
            "ID": n,
            "Start": f"{n // 3600:02d}:{n // 60 % 60:02d}:{n % 60:02d},000",
            "End": "10:00:00,000",
            "Text": f"Sentence number {n} of a long lecture, as a transcription gives it.",
        }
        for n in range(1, 12001)
    ]
    workbook, _ = o.create_excel_from_srt_c(cues, str(tmp_path / "lecture_srt.xlsx"))
    d = docx.Document()
    d.add_paragraph("\n".join(c["Text"] for c in cues))
    d.save(tmp_path / "lecture_txtr.docx")
    srt_path, text_path, _ = o.convert_docx_to_srttxt([workbook, str(tmp_path / "lecture_txtr.docx")])
    with open(srt_path, encoding="utf-8") as f:
        assert f.read().count(" --> ") == 12000
    with open(text_path, encoding="utf-8") as f:
        assert len(f.read().split("\n")) == 12000
    assert page_warnings == []
