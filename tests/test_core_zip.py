"""The native ZIP writer against Python's zipfile, byte for byte, and its
DEFLATE decoder against zlib."""

import os
import time
import zipfile
import zlib

import pytest
from hypothesis import given, settings, strategies as st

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


def zlib_inflate(data):
    """zlib's raw inflation: the output, or None where zlib refuses the data or finds it cut short."""
    d = zlib.decompressobj(-15)
    try:
        out = d.decompress(data)
    except zlib.error:
        return None
    return out if d.eof else None


def ours(data):
    try:
        return ct.zip_inflate(data)
    except ValueError:
        return None


texts = st.one_of(
    st.binary(max_size=3000),
    st.builds(lambda piece, n: piece * n, st.binary(min_size=1, max_size=40), st.integers(1, 3000)),
    st.text(max_size=2000).map(str.encode),
)


@settings(max_examples=300, deadline=None)
@given(
    data=texts,
    level=st.integers(0, 9),
    strategy=st.sampled_from([zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE, zlib.Z_FIXED]),
)
def test_inflate_gives_back_what_zlib_deflated(data, level, strategy):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
    packed = c.compress(data) + c.flush()
    assert ct.zip_inflate(packed) == data
    # cut short, the data is refused
    if packed:
        assert ours(packed[: len(packed) // 2]) in (None, zlib_inflate(packed[: len(packed) // 2]))


@settings(max_examples=500, deadline=None)
@given(st.binary(max_size=200))
def test_inflate_takes_and_refuses_what_zlib_does(data):
    assert ours(data) == zlib_inflate(data)
