"""Workbook tab handlers and module set-up of tab3.pairsheet_ops."""

import inspect
import subprocess
import sys

import pandas as pd
import pytest

from conftest import ROOT
from tab3 import pairsheet_ops as p


def record(value=None, visible=None):
    r = {"__type__": "update", "value": value}
    if visible is not None:
        r["visible"] = visible
    return r


@pytest.mark.parametrize(
    "choice, english, japanese",
    [
        ("only English", True, False),
        ("only Japanese", False, True),
        ("English and Japanese", True, True),
        (None, True, True),
        ("only english", True, True),
        (3, True, True),
    ],
)
def test_mode_change_empties_all_and_shows_needed_uploads(choice, english, japanese):
    assert p.update_visibility_and_clear(choice) == (
        record(None, english),
        record(None, japanese),
        record(None, True),
        record(None, True),
    )
    assert p.update_visibility_and_clear(choice=choice)[0] == record(None, english)


def test_clear_empties_all_and_keeps_visibility():
    empty_table = pd.DataFrame({"1": [""], "2": [""], "3": [""]}).to_html(index=False)
    assert p.clear_all_files() == (record(), record(), record(empty_table), record())
    assert "<th>1</th>" in empty_table and "<td></td>" in empty_table


def test_module_binds_its_names_and_signatures():
    for name in ("gr", "pd", "os", "tempfile", "re", "Alignment", "Font", "PatternFill", "t7", "t4", "datetime", "csv"):
        assert hasattr(p, name), name
    assert p.t7.__name__ == "tab7.regroup_ops" and p.t4.__name__ == "tab4.transassist_ops"
    assert str(inspect.signature(p.create_excel_from_srt)) == (
        "(english_path=None, japanese_path=None, tail='', replace_word=True, Sorvenna=False)"
    )
    assert str(inspect.signature(p.parse_srt)) == "(file_path)"
    assert str(inspect.signature(p.parse_vtt)) == "(file_path)"
    assert str(inspect.signature(p.update_visibility_and_clear)) == "(choice)"
    assert str(inspect.signature(p.clear_all_files)) == "()"
    with pytest.raises(TypeError):
        p.create_excel_from_srt(None, None, "", True, False, "sixth")


@pytest.mark.parametrize("first", ["tab3.pairsheet_ops", "tab7.regroup_ops"])
def test_partners_reach_each_others_finished_functions(first):
    code = (
        f"import importlib; importlib.import_module({first!r});"
        "import tab3.pairsheet_ops as p, tab7.regroup_ops as r;"
        "assert p.t7 is r and r.t3 is p;"
        "assert callable(p.t7.webvtt_remover) and r.t3.create_excel_from_srt is p.create_excel_from_srt"
    )
    subprocess.run([sys.executable, "-c", code], cwd=ROOT, check=True)
