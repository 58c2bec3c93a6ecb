"""The layers of src/ as the folders show them: the core knows no Python, the
glue holds the shared Python-facing code, and every module folder has the
same parts under the same names."""

import glob
import os
import re

import pytest

from conftest import ROOT

SRC = os.path.join(ROOT, "src")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
MODULES = {"kuten", "office", "pairsheet", "polish", "regroup", "scribe", "ui"}


def is_core(rel):
    """The core library's rule: src/core/* and src/<module>/*_core.*."""
    folder, name = rel.split("/", 1) if "/" in rel else ("", rel)
    return folder == "core" or (folder in MODULES and os.path.splitext(name)[0].endswith("_core"))


def sources():
    for path in glob.glob(os.path.join(SRC, "*", "*")):
        if path.endswith((".cpp", ".hpp", ".inc")):
            yield os.path.relpath(path, SRC).replace(os.sep, "/")


def includes(rel):
    with open(os.path.join(SRC, rel), encoding="utf-8") as f:
        return INCLUDE.findall(f.read())


@pytest.mark.parametrize("rel", sorted(r for r in sources() if is_core(r)))
def test_core_files_include_only_the_core_and_the_standard_library(rel):
    for kind, name in includes(rel):
        if kind == "<":
            assert not name.startswith(("pybind11", "Python", "datetime")), name
        else:
            if "/" not in name:  # beside the including file
                name = os.path.dirname(rel) + "/" + name
            assert is_core(name) and os.path.exists(os.path.join(SRC, name)), name


@pytest.mark.parametrize("rel", sorted(r for r in sources() if is_core(r) and not r.startswith("core/")))
def test_a_module_core_leans_only_on_the_shared_core(rel):
    """One module's core does not include another's: what two modules share lives in src/core."""
    own = rel.split("/", 1)[0]
    for kind, name in includes(rel):
        if kind == '"' and "/" in name:
            assert name.split("/", 1)[0] in ("core", own), name


def test_the_core_rule_matches_the_build():
    with open(os.path.join(SRC, "core", "sources.cmake"), encoding="utf-8") as f:
        listing = f.read()
    assert '"${APPCORE_INCLUDE_DIR}/core/*.cpp"' in listing
    assert '"${APPCORE_INCLUDE_DIR}/*/*_core.cpp"' in listing
    # No module folder's file outside the rule is pure by accident of its name.
    assert not glob.glob(os.path.join(SRC, "core", "py*"))


def test_the_glue_holds_the_shared_python_facing_code():
    names = sorted(os.listdir(os.path.join(SRC, "glue")))
    assert {"pybridge.hpp", "workbook.hpp", "word.hpp"} <= set(names)
    for rel in sources():
        if rel.startswith("core/"):
            assert not any(k == "<" and n.startswith("pybind11") for k, n in includes(rel))


@pytest.mark.parametrize("module", sorted(MODULES))
def test_every_module_folder_has_the_same_parts(module):
    names = set(os.listdir(os.path.join(SRC, module)))
    assert {f"{module}.hpp", f"{module}_bind.cpp", f"{module}_module.cpp"} <= names
    if module != "ui":  # the page has no pure text logic of its own
        assert {f"{module}_core.hpp", f"{module}_core.cpp"} <= names
    # Any further part says its layer by its ending.
    for name in names:
        stem = os.path.splitext(name)[0]
        assert stem == module or stem.endswith(("_core", "_bind", "_module")), name


def read_source(rel):
    with open(os.path.join(SRC, rel), encoding="utf-8") as f:
        return f.read()


@pytest.mark.parametrize(
    "what, pattern, home",
    [
        # the ASCII white-space test of a strip (str.isspace's 0x1c..0x1f separators)
        ("ASCII white space", re.compile(r"0x1c\s*(&&|\))"), "core/text.hpp"),
        # the subtitle record that readers hand to Python: its "Text" key made
        ("cue record", re.compile(r'\[\s*"Text"\s*\]\s*=(?!=)|\b\w+\("Text"\)\s*[,;{]'), "glue/workbook.cpp"),
    ],
)
def test_one_copy_of_a_shared_helper(what, pattern, home):
    found = sorted(rel for rel in sources() if rel.endswith((".cpp", ".hpp")) and pattern.search(read_source(rel)))
    assert found == [home], what
