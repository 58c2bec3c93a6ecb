"""The native modules behave like Python modules: import cycles, signatures, pickling."""

import importlib
import inspect
import pickle
import subprocess
import sys

import pytest

from conftest import ROOT


@pytest.mark.parametrize("first", ["tests.cyclepkg.cycle_a", "tests.cyclepkg.cycle_b"])
def test_modules_that_import_each_other_load_in_either_order(first):
    code = (
        f"import importlib; a = importlib.import_module({first!r});"
        "import tests.cyclepkg.cycle_a as A, tests.cyclepkg.cycle_b as B;"
        "assert A.partner is B and B.partner is A;"
        "assert A.name_of_partner() == 'tests.cyclepkg.cycle_b'"
    )
    subprocess.run([sys.executable, "-c", code], cwd=ROOT, check=True)


def test_native_function_binds_arguments_like_python():
    b = importlib.import_module("tests.cyclepkg.cycle_b")
    assert str(inspect.signature(b.add)) == "(x, y=2)"
    assert b.add(1) == 3 and b.add(y=1, x=1) == 2
    assert b.add.__name__ == "add" and b.add.__module__ == "tests.cyclepkg.cycle_b"
    assert b.add.__doc__ == "Adds y to x."
    assert pickle.loads(pickle.dumps(b.add)) is b.add
    with pytest.raises(TypeError, match=r"add\(\) takes from 1 to 2 positional arguments but 3 were given"):
        b.add(1, 2, 3)
    with pytest.raises(TypeError, match=r"add\(\) missing 1 required positional argument: 'x'"):
        b.add()
    with pytest.raises(TypeError, match=r"add\(\) got multiple values for argument 'x'"):
        b.add(1, x=2)
    with pytest.raises(TypeError, match=r"add\(\) got an unexpected keyword argument 'z'"):
        b.add(1, z=2)


@pytest.mark.parametrize(
    "order",
    [
        ("tab3.pairsheet_ops", "tab7.regroup_ops"),
        ("tab7.regroup_ops", "tab3.pairsheet_ops"),
        ("tab8.kuten_ops", "tab7.regroup_ops"),
    ],
)
def test_application_modules_import_in_either_order(order):
    code = (
        f"import importlib; [importlib.import_module(n) for n in {order!r}];"
        "import tab7.regroup_ops as r, tab3.pairsheet_ops as p, tab8.kuten_ops as k;"
        "assert r.t3 is p and p.t7 is r and r.t8 is k and k.t7 is r"
    )
    subprocess.run([sys.executable, "-c", code], cwd=ROOT, check=True)


def test_an_import_error_in_a_module_body_reaches_the_importer_unwrapped():
    code = (
        "import os; os.environ['CYCLE_A_FAIL'] = '1'\n"
        "try:\n    import tests.cyclepkg.cycle_a\n"
        "except ModuleNotFoundError as e:\n    assert e.name == 'a_module_that_does_not_exist', e\n"
        "else:\n    raise SystemExit('no error')\n"
        "import sys; assert 'tests.cyclepkg.cycle_a' not in sys.modules"
    )
    subprocess.run([sys.executable, "-c", code], cwd=ROOT, check=True)


def test_a_module_imports_again_after_a_failed_import_and_after_removal():
    code = (
        "import importlib, os, sys\n"
        "os.environ['CYCLE_A_FAIL'] = '1'\n"
        "try:\n    import tests.cyclepkg.cycle_a\n"
        "except ModuleNotFoundError:\n    pass\n"
        "del os.environ['CYCLE_A_FAIL']\n"
        "import tests.cyclepkg.cycle_a as A\n"
        "assert A.name_of_partner() == 'tests.cyclepkg.cycle_b' and A.partner.partner is A\n"
        "del sys.modules['tests.cyclepkg.cycle_a']\n"
        "assert importlib.import_module('tests.cyclepkg.cycle_a') is A\n"
    )
    subprocess.run([sys.executable, "-c", code], cwd=ROOT, check=True)


def test_regrouping_module_needs_the_translation_assist_package(tmp_path):
    # A tab4 package without its module stands first on the path.
    (tmp_path / "tab4").mkdir()
    (tmp_path / "tab4" / "__init__.py").write_text("")
    code = (
        f"import sys; sys.path.insert(0, {str(tmp_path)!r})\n"
        "try:\n    import tab7.regroup_ops\n"
        "except ModuleNotFoundError as e:\n    print(e.name)\n"
        "print(sorted(n for n in sys.modules if n.startswith(('tab1.', 'tab3.', 'tab8.', 'tab7.'))))"
    )
    out = subprocess.run([sys.executable, "-c", code], cwd=ROOT, check=True, capture_output=True, text=True).stdout
    assert out.splitlines() == ["tab4.transassist_ops", "[]"]


@pytest.mark.parametrize(
    "name",
    [
        "tab1.scribe_ops",
        "tab2.transprep_ops",
        "tab3.pairsheet_ops",
        "tab4.transassist_ops",
        "tab5.office_ops",
        "tab7.regroup_ops",
        "tab8.kuten_ops",
        "polish.sentence_polish",
        "ui_builder",
        "Jsons.json_revive",
    ],
)
def test_every_public_function_says_what_it_does(name):
    module = importlib.import_module(name)
    # The module's own functions; the names it imports (pd, Document, datetime, ...) belong to other modules.
    own = [
        attr
        for attr, value in vars(module).items()
        if not attr.startswith("_") and callable(value) and getattr(value, "__module__", None) == name
    ]
    assert own
    assert [attr for attr in own if not (getattr(module, attr).__doc__ or "").strip()] == []
