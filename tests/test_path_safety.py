"""Paths the readers cannot use: a NUL character is refused, never cut short at
the NUL, and a path that cannot be opened fails as the interpreter's open() does."""

import pytest

import tab3.pairsheet_ops as t3
import tab5.office_ops as t5
import tab7.regroup_ops as t7
import tab8.kuten_ops as t8

READERS = pytest.mark.parametrize(
    "call",
    [
        lambda p: t7.process_file(p),
        lambda p: t8.process_files([p]),
        lambda p: t3.create_excel_from_srt(english_path=p, tail=""),
        lambda p: t5.process_doc_files([p]),
    ],
    ids=["regroup", "caption split", "pair workbook", "office forward"],
)


@READERS
def test_nul_in_a_path_is_refused(tmp_path, call):
    # The part before the NUL exists: a path cut at the NUL would read it.
    (tmp_path / "talk").write_text("1\n00:00:00,000 --> 00:00:01,000\nHello.\n", encoding="utf-8")
    with pytest.raises(ValueError, match="embedded null byte"):
        call(str(tmp_path / "talk") + "\0.srt")


@READERS
@pytest.mark.parametrize("where", ["a folder", "below a file"])
def test_unreadable_path_fails_like_open(tmp_path, tmp_root, call, where):
    if where == "a folder":
        path = tmp_path / "talk.srt"
        path.mkdir()
    else:
        (tmp_path / "notes").write_text("", encoding="utf-8")
        path = tmp_path / "notes" / "talk.srt"
    with pytest.raises(OSError) as want:
        open(path, encoding="utf-8")
    with pytest.raises(OSError) as got:
        call(str(path))
    assert type(got.value) is type(want.value)
    assert (got.value.errno, got.value.filename, str(got.value)) == (
        want.value.errno,
        want.value.filename,
        str(want.value),
    )
