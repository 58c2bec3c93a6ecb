"""The native ZIP writer against Python's zipfile, byte for byte."""

import os
import time
import zipfile

import pytest

from tests.cyclepkg import coretest as ct


@pytest.mark.parametrize("when", [(2021, 7, 15, 13, 45, 37), (1999, 12, 31, 23, 58, 59)])
def test_archive_is_what_zipfile_writes(tmp_path, when):
    # Odd seconds and a month unlike every other field, so a wrong unit shows.
    stamp = time.mktime(when + (0, 0, -1))
    files = []
    for name, data, mode in [
        ("a.txt", b"hello\n", 0o644),
        ("\u65e5\u672c\u8a9e.srt", "\u5b57\u5e55".encode(), 0o600),
        ("empty", b"", 0o755),
    ]:
        path = tmp_path / ("in_" + name)
        path.write_bytes(data)
        path.chmod(mode)
        os.utime(path, (stamp, stamp))
        files.append((str(path), name))
    ours = tmp_path / "ours.zip"
    ct.zip_write_stored(str(ours), files)
    theirs = tmp_path / "theirs.zip"
    with zipfile.ZipFile(theirs, "w") as z:
        for path, name in files:
            z.write(path, name)
    assert ours.read_bytes() == theirs.read_bytes()
