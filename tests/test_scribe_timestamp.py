"""format_timestamp follows the interpreter's divmod arithmetic; milliseconds are truncated."""

import math
from decimal import Decimal
from fractions import Fraction

import pytest
from hypothesis import given, strategies as st

from tab1.scribe_ops import format_timestamp


def python_format_timestamp(seconds):
    hrs, secs = divmod(seconds, 3600)
    mins, secs = divmod(secs, 60)
    millis = int((secs % 1) * 1000)
    return f"{int(hrs):02}:{int(mins):02}:{int(secs):02},{millis:03}"


@pytest.mark.parametrize(
    "seconds, text",
    [
        (0, "00:00:00,000"),
        (3725.4567, "01:02:05,456"),
        (2.3, "00:00:02,299"),
        (1.005, "00:00:01,004"),
        (61.07, "00:01:01,070"),
        (12, "00:00:12,000"),
        (359999.5, "99:59:59,500"),
        (360000, "100:00:00,000"),
        (360000.0, "100:00:00,000"),
        (-0.5, "-1:59:59,500"),
        (-3600.25, "-2:59:59,750"),
        (True, "00:00:01,000"),
        (Decimal("3725.4567"), "01:02:05,456"),
        (Fraction(7, 3), "00:00:02,333"),
    ],
)
def test_table(seconds, text):
    assert format_timestamp(seconds) == text
    assert python_format_timestamp(seconds) == text


@given(st.one_of(st.floats(allow_nan=False, allow_infinity=False), st.integers(), st.floats(-1e6, 1e6)))
def test_equals_python_arithmetic(seconds):
    assert format_timestamp(seconds) == python_format_timestamp(seconds)


@pytest.mark.parametrize("seconds", [1e19, -1e300, 2**64 + 0.0, 10**40, -(10**25) - 7])
def test_huge_values_equal_python(seconds):
    assert format_timestamp(seconds) == python_format_timestamp(seconds)


@pytest.mark.parametrize(
    "bad, error", [(None, TypeError), ("12", TypeError), (math.nan, ValueError), (math.inf, ValueError)]
)
def test_errors_are_the_interpreters(bad, error):
    with pytest.raises(error) as native:
        format_timestamp(bad)
    with pytest.raises(error) as python:
        python_format_timestamp(bad)
    assert str(native.value) == str(python.value)
