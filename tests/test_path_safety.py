"""A path holding a NUL character is refused, never cut short at the NUL."""
import pytest

import tab3.pairsheet_ops as t3
import tab5.office_ops as t5
import tab7.regroup_ops as t7
import tab8.kuten_ops as t8


@pytest.mark.parametrize(
    "call",
    [
        lambda p: t7.process_file(p),
        lambda p: t8.process_files([p]),
        lambda p: t3.create_excel_from_srt(english_path=p, tail=""),
        lambda p: t5.process_doc_files([p]),
    ],
    ids=["regroup", "caption split", "pair workbook", "office forward"],
)
def test_nul_in_a_path_is_refused(tmp_path, call):
    # The part before the NUL exists: a path cut at the NUL would read it.
    (tmp_path / "talk").write_text("1\n00:00:00,000 --> 00:00:01,000\nHello.\n", encoding="utf-8")
    with pytest.raises(ValueError, match="embedded null byte"):
        call(str(tmp_path / "talk") + "\0.srt")
