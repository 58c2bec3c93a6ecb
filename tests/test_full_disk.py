"""A disk without room for a result, as the roads meet it: each road names the
file it could not write (its name only, never the server's folders), Japanese
first, and leaves nothing half-written behind and offers nothing unfinished.

The disk is made "full" for a child process by the limit of the file size it
may write (RLIMIT_FSIZE, with SIGXFSZ ignored): every write past the limit
fails with EFBIG, as a full disk fails with ENOSPC, in the native writes and
in those of the Python libraries (openpyxl writes each sheet to a temporary
file of its own first)."""

import json
import os
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

CHILD = r"""
import json, os, resource, signal, sys
from tab5 import office_ops
from tab7 import regroup_ops
from tab8 import kuten_ops
import ui_builder

road, upload, limit = sys.argv[1], sys.argv[2], int(sys.argv[3])
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))
calls = {
    "regrouping": lambda: regroup_ops.process_file(upload)[1],
    "caption split": lambda: kuten_ops.process_and_display([upload])[1],
    "office conversion": lambda: office_ops.process_doc_files([upload]),
    "upload": lambda: ui_builder.upload_and_save_files([upload]),
    "revival": lambda: ui_builder.json_rv.run_spacy2([upload])[4],
}
try:
    print("OFFERED " + json.dumps([str(p) for p in calls[road]()]), flush=True)
except Exception as e:
    print("ERROR " + json.dumps([type(e).__name__, str(e), getattr(e, "errno", None)]), flush=True)
"""


def srt(cues):
    """A talk of `cues` cues, each sentence over two cues."""
    lines = []
    for n in range(cues):
        start = n * 2
        text = f"This is sentence {n} of the talk, and it goes on" if n % 2 == 0 else "until it ends here."
        lines.append(
            f"{n + 1}\n00:{start // 60 % 60:02d}:{start % 60:02d},000 --> 00:{start // 60 % 60:02d}:{start % 60:02d},900\n{text}\n"
        )
    return "\n".join(lines)


# Road, upload, the file that cannot be written, the limit of a file's size.
CASES = [
    ("regrouping", "talk.srt", "talk_ed.srt", 20_000),
    ("caption split", "談話.srt", "談話_sp_ja.srt", 20_000),
    ("office conversion", "talk.srt", "talk_srt.xlsx", 20_000),
    ("upload", "talk.srt", "talk.srt", 20_000),
    ("revival", "talk.json", "talk.srt", 20_000),
]


def word_list(words):
    """A transcription's word list of `words` words, a sentence every twelve."""
    items = [
        {"start": n * 0.4, "end": n * 0.4 + 0.3, "word": " end." if n % 12 == 11 else f" word{n}"} for n in range(words)
    ]
    return json.dumps(items)


def written_files(folder):
    return sorted(os.path.relpath(os.path.join(d, f), folder) for d, _, files in os.walk(folder) for f in files)


@pytest.mark.parametrize("road, name, target, limit", CASES)
def test_a_full_disk_names_the_file_only(tmp_path, road, name, target, limit):
    source = tmp_path / "in"
    source.mkdir()
    upload = source / name
    upload.write_text(word_list(3000) if name.endswith(".json") else srt(600), encoding="utf-8")
    temp = tmp_path / "tmp"
    temp.mkdir()
    content = tmp_path / "content"
    done = subprocess.run(
        [sys.executable, "-c", CHILD, road, str(upload), str(limit)],
        cwd=ROOT,
        env=dict(os.environ, PYTHONPATH=ROOT, TMPDIR=str(temp), APP_CONTENT_ROOT=str(content)),
        capture_output=True,
        text=True,
        timeout=300,
    )
    report = [line for line in done.stdout.splitlines() if line.startswith(("ERROR ", "OFFERED "))]
    assert report, done.stdout + done.stderr
    kind, _, data = report[-1].partition(" ")
    if kind == "ERROR":
        _, message, errno = json.loads(data)
        assert errno == 27
    else:
        # A batch road goes on after the file it could not write, names it on
        # the page, and offers only what it wrote whole.
        offered = json.loads(data)
        assert not any(os.path.basename(p) == target for p in offered), offered
        message = next(line for line in done.stdout.splitlines() if target in line)
    # Japanese first, the file by its name, no folder of the server.
    assert message.startswith("「" + target + "」"), message
    assert "(" + target + " could not be written" in message
    assert str(tmp_path) not in message and "/" not in message and "Errno" not in message
    # Nothing half-written is left: no temporary, and not the file itself.
    left = written_files(temp) + (written_files(content) if content.exists() else [])
    assert not any(os.path.basename(f).startswith(".part-") for f in left), left
    assert not any(os.path.basename(f) == target for f in left), left
