"""The native text layer against Python itself: re, csv, str, os.path, float.

Every check computes the expected value with Python's own function and
compares it with the native one exposed by the coretest module.
"""

import csv
import io
import math
import os
import posixpath
import re
import subprocess
import sys
import time
import warnings

import pytest
from hypothesis import assume, given, settings, strategies as st

from conftest import ROOT
from tests.cyclepkg import coretest as ct

SETTINGS = settings(max_examples=int(os.environ.get("CORE_TEXT_EXAMPLES", "300")), deadline=None)

# Characters the application's text meets and the ones where Unicode tables
# and case rules could part: full-width digits, no-break and
# ideographic spaces, NEL, the information separators, combining marks,
# astral emoji, CR/LF, the dotted and dotless i.
ALPHABET = "ab xXc_.,?'\"-\n\r\t1２\u00a0\u3000\u0085\u001c\u0301é😀İıK\u212a\u2028\u200b\ufeff日本。"
text_st = st.text(alphabet=ALPHABET, max_size=24)

SRT_BLOCK = r"(\d+)\n(\d{2}:\d{2}:\d{2},\d{3}) --> (\d{2}:\d{2}:\d{2},\d{3})\n(.*?)\n\n"
TIMING = r"(\d{2}:\d{2}:\d{2},\d{3}) --> (\d{2}:\d{2}:\d{2},\d{3})"
SRT_TEXT = (
    "1\n00:00:01,000 --> 00:00:02,500\nHello there.\n\n"
    "2\n00:00:02,500 --> 00:00:04,000\nTwo\nlines?\n\n"
    "３\n00:00:04,000 --> 00:00:05,000\n全角の番号\n\n"
    "4\r\n00:00:05,000 --> 00:00:06,000\r\nCRLF\r\n\r\n"
)


def quiet(fn, *args, **kwargs):
    """fn's result, or its exception's class and text (warnings silenced)."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            return fn(*args, **kwargs)
        except Exception as e:  # noqa: BLE001 - the exception is the result compared
            kind = "error" if isinstance(e, re.error) else type(e).__name__
            return (kind, str(e))


def py_match(m):
    if m is None:
        return None
    groups = (m.group(0),) + m.groups()
    return (groups, tuple(m.span(i) for i in range(len(groups))))


def compare_regex(pattern, flags, subject):
    expected = quiet(lambda: [py_match(m) for m in re.finditer(pattern, subject, flags)])
    got = quiet(ct.re_finditer, pattern, flags, subject)
    if isinstance(expected, tuple):  # Python refuses the pattern: so must the native side
        assert isinstance(got, tuple) and got[0] == "error", (pattern, expected, got)
        return
    assert got == expected, (pattern, flags, subject)
    assert ct.re_findall(pattern, flags, subject) == re.findall(pattern, subject, flags)
    assert ct.re_split(pattern, flags, subject) == re.split(pattern, subject, flags=flags)
    assert ct.re_split(pattern, flags, subject, 1) == re.split(pattern, subject, maxsplit=1, flags=flags)
    groups = re.compile(pattern, flags).groups
    templates = ["<\\g<0>>", "", "-\\n-"] + ([r"[\1]", r"\g<1>\\"] if groups else [])
    for t in templates:
        assert ct.re_sub(pattern, flags, t, subject) == re.sub(pattern, t, subject, flags=flags), t
    assert ct.re_sub(pattern, flags, "#", subject, 2) == re.sub(pattern, "#", subject, count=2, flags=flags)
    assert ct.re_search(pattern, flags, subject) == py_match(re.search(pattern, subject, flags))
    assert ct.re_match(pattern, flags, subject) == py_match(re.match(pattern, subject, flags))
    assert ct.re_fullmatch(pattern, flags, subject) == py_match(re.fullmatch(pattern, subject, flags))
    if len(subject) > 2:
        assert ct.re_search(pattern, flags, subject, 2) == py_match(re.compile(pattern, flags).search(subject, 2))
        assert ct.re_match(pattern, flags, subject, 2) == py_match(re.compile(pattern, flags).match(subject, 2))


# --------------------------------------------------------------------------
# Regular expressions

SUBJECTS = [
    "",
    SRT_TEXT,
    "12\n345\n\n６７\n",
    "a b\u00a0c\u3000d\u0085e\u001cf\u2028g\u200bh\ufeffi\tj\r\nk",
    "Mr. Smith? Yes.  No...Ok?\n\nNext para",
    "e\u0301te\u0301 cafe\u0301 naïve 😀👍🏽 x_y 1.5 ２.５",
    "İstanbul ıi II Kelvin \u212a straße STRASSE",
    "line1\nline2\n",
    "abxd aaa\n\n\nb",
]

PATTERNS = [
    (SRT_BLOCK, re.DOTALL),
    (SRT_BLOCK, 0),
    (TIMING, 0),
    (r"^\d+$", 0),
    (r"^\d+$", re.MULTILINE),
    (r"\s+", 0),
    (r"\S+", 0),
    ("\n\n", 0),
    (r"\n{2,}", 0),
    (r"\b", 0),
    (r"\B", 0),
    (r"\b\w+\b", 0),
    (r"\w+", re.IGNORECASE),
    (r"x*", 0),
    (r"(?<=\.)\s+(?=[A-Z])", 0),
    (r"([.?])(\s|$)", 0),
    (r"(\.)|(\?)", 0),
    (r"(?:Mr|Mrs|Dr)\.", 0),
    (r"(?i)straße|ii", 0),
    (r"[a-z]+", re.IGNORECASE),
    (r"[^\S\n]+", 0),
    (r"[\s\d]+", 0),
    (r"[^a\S]", 0),
    (r"\S[\S]?", re.IGNORECASE),
    (r"(?m)^", 0),
    (r"$", re.MULTILINE),
    (r"$", 0),
    (r"\Z", 0),
    (r"\A\w", 0),
    (r".", 0),
    (r".", re.DOTALL),
    (r"(?s).+?(?=\n|$)", 0),
    (r"(?P<num>\d+)(?P=num)?", 0),
    (r"(a)?b", 0),
    (r"a{,2}", 0),
    (r"a{,}", 0),
    (r"x{", 0),
    (r"\x41|\u00e9|\U0001F600|\101|\0", 0),
    (r"[\x00-\x1f]", 0),
    (r"\v|\f|\a", 0),
    (
        r"""(?x) \d+ # digits
          [ ]? \.""",
        0,
    ),
    (r"(?i:K)k", 0),
    (r"[。？?]」?", 0),
    (r"(?<!\d),|(?<=\d),(?!\d)", 0),
    (r"\d+(?:\.\d+)?", re.ASCII),
    (r"\w+|\s", re.ASCII),
    # Many classes in one pattern: each is one table, not spelled out at every use.
    (r"\bw0\b|\bMr\b|\bline1\b", 0),
    (r"(?:\w){13}", 0),
    ("\\w" * 20, 0),
    # A repeat stops after an iteration that matched nothing.
    (r"(a??){1,3}", 0),
    (r"(a??){1,3}?", 0),
    # A repeat of one character whose tail starts with a choice of characters.
    (r"(.+?)(_NR\.txt|\.srt|\.vtt)$", 0),
    (r"(\w*)(?:\d|[.,]|(?i:K))", 0),
    (r"\S+?(?:(?=\s)|$)", 0),
    (r"(.*?)(?:(b)|é|\n)", re.IGNORECASE),
    (r"(.+?)(_NR\.txt|\.srt|[ \n]|e)$", 0),
    (r"(.*?)(\.|[_ ]|a|)", 0),
    (r".+?(?:K|s)", re.IGNORECASE),
]


@pytest.mark.parametrize("pattern,flags", PATTERNS)
def test_regex_matches_python_on_hard_subjects(pattern, flags):
    for subject in SUBJECTS:
        compare_regex(pattern, flags, subject)


@pytest.mark.parametrize(
    "pattern",
    [
        r"\w",
        r"\W",
        r"\d",
        r"\D",
        r"\s",
        r"\S",
        r"[\w\s]",
        r"[^\d\s]",
        r"(?i)[a-z]",
        r"(?i)[^k-s]",
        r"(?i)\u0130",
        # Categories are not case-folded: U+0345 is no word character though its capital is one.
        r"(?i)\w",
        r"(?i)[^\w.]",
        r"(?i)[^\W\d]",
    ],
)
def test_character_categories_agree_on_every_code_point(pattern):
    # Between two "a"s, so \b and \B are exercised at each character too.
    everything = "".join(chr(c) for c in range(0x110000) if not 0xD800 <= c <= 0xDFFF)
    assert ct.re_findall(pattern, 0, everything) == re.findall(pattern, everything)


def test_word_boundaries_agree_on_every_code_point():
    everything = "".join(chr(c) + "a" for c in range(0x30000) if not 0xD800 <= c <= 0xDFFF)
    got = [span[0][0] for _, span in ct.re_finditer(r"\b", 0, everything)]
    assert got == [m.start() for m in re.finditer(r"\b", everything)]


def test_case_insensitive_literals_agree_on_every_cased_character():
    cased = [
        chr(c)
        for c in range(0x110000)
        if not 0xD800 <= c <= 0xDFFF and (chr(c).lower() != chr(c) or chr(c).upper() != chr(c))
    ]
    subject = "".join(cased)
    for c in cased:
        assert ct.re_findall(re.escape(c), re.IGNORECASE, subject) == re.findall(re.escape(c), subject, re.I), c


ATOMS = [
    "a",
    "b",
    "ab",
    "é",
    "x",
    " ",
    r"\d",
    r"\w",
    r"\s",
    r"\S",
    r"\W",
    r"\D",
    ".",
    r"\.",
    r"\n",
    "[a-c]",
    r"[^\s]",
    r"[\s\d]",
    r"[^a\S]",
    r"[.?]",
    r"\b",
    r"\B",
    "^",
    "$",
    r"\A",
    r"\Z",
    "(?=a)",
    "(?!b)",
    "(?<=a)",
    r"[^\W\d]",
    r"[\S\s]",
    "[-a]",
    "[]a]",
    "[^]b]",
    "{",
    "}",
    "]",
    r"\\",
    "(?i:a)",
    "(?-i:x)",
    r"\1",
    "(?P<g>b)",
    "(?P=g)",
    r"[\x00-\x20]",
    r"\u00e9",
    "日",
    "[i-k]",
    "İ",
    "K",
]
QUANTIFIERS = ["*", "+", "?", "*?", "+?", "??", "{1,2}", "{,2}", "{2}", "{2,}?"]

pattern_st = st.recursive(
    st.sampled_from(ATOMS),
    lambda inner: st.one_of(
        st.tuples(inner, inner).map("".join),
        st.tuples(inner, inner).map("|".join),
        inner.map(lambda p: "(" + p + ")"),
        inner.map(lambda p: "(?:" + p + ")"),
        st.tuples(inner, st.sampled_from(QUANTIFIERS)).map("".join),
    ),
    max_leaves=6,
)
flags_st = st.sampled_from([0, re.IGNORECASE, re.MULTILINE, re.DOTALL, re.I | re.M | re.S, re.ASCII, re.A | re.I])


@SETTINGS
@given(pattern_st, flags_st, text_st)
def test_generated_patterns_match_like_python(pattern, flags, subject):
    compare_regex(pattern, flags, subject)


@SETTINGS
@given(pattern_st, text_st)
def test_generated_subjects_on_application_patterns(pattern, subject):
    for p, f in [(r"\s+", 0), (r"^\d+$", 0), (r"(\d+)\n", 0), (r"\b\w+[.?]", 0), ("\n\n", 0), (r"[。？?]」?", 0)]:
        compare_regex(p, f, subject)


def test_sub_with_a_function():
    got = ct.re_sub_fn(r"\w+", 0, lambda m: m[0][0].upper(), "ab cd é", 0)
    assert got == re.sub(r"\w+", lambda m: m.group(0).upper(), "ab cd é")


def test_group_lookup_and_cache():
    assert ct.re_groups(r"(a)(?:b)(?P<c>c)", 0) == 2
    assert ct.re_group_index(r"(a)(?P<c>c)", 0, "c") == 2
    assert ct.re_group_index(r"(a)(?P<c>c)", 0, "d") == -1
    assert ct.re_cached_id(r"\d+", 0) == ct.re_cached_id(r"\d+", 0) != ct.re_cached_id(r"\d+", re.I)


@pytest.mark.parametrize(
    "pattern",
    [
        r"\q",
        r"\z",
        "(",
        ")",
        "a)",
        "[a",
        "*a",
        "a**",
        r"\g<1>",
        r"(a)\2",
        r"\400",
        r"\x4",
        "(?P<1>a)",
        "(?<n>a)",
        "a(?i)b",
        "(?L)a",
        "\\",
        "a\n\\q",
        # A category cannot end a range.
        r"[\d-z]",
        r"[\w--a]",
        r"[a-\s]",
    ],
)
def test_pattern_errors_say_what_python_says(pattern):
    assert quiet(ct.re_search, pattern, 0, "a") == quiet(re.compile, pattern)


def test_runaway_backtracking_stops_with_an_error_instead_of_hanging():
    # Nested repeats that split a run of "a" in every way before the class
    # that is not there: Python's re goes on for about half a minute, the
    # engine stops after its step limit and says so; a match found early is
    # still Python's.
    pattern, text = r"(a+a+)+[bc]", "a" * 30 + "d"
    assert quiet(ct.re_fullmatch, pattern, 0, text) == (
        "RuntimeError",
        "regular expression matching failed: match limit exceeded",
    )
    assert ct.re_search(pattern, 0, "aab" + text) == py_match(re.search(pattern, "aab" + text))


def test_heavy_backtracking_that_python_answers_is_answered():
    # Nested lazy repeats (a fuzz finding) that Python's re answers in about a
    # fifth of a second after tens of millions of backtracking steps: the
    # engine's budget lets it finish too, with Python's answer.
    pattern = r"\D{0,}?(?i:(?i:(?i:(?i:.{0,}?))){0,}?){2,}?(?i:(?i:(?i:(?i:\({0,}?))){0,}?){2,}?"
    flags, text = re.ASCII | re.IGNORECASE, "IIIIIII\nAa"
    assert ct.re_fullmatch(pattern, flags, text) == py_match(re.fullmatch(pattern, text, flags))


# Scans that Python's re makes in well under a second, over long subjects:
# each start position costs the backtracking budget a few steps at most, so
# none of them may meet it.
LONG_SCANS = [
    # Lazy scans of 60-character lines, about 400,000 characters, with an x only at the end.
    (r".*?x", lambda: ("a" * 59 + "\n") * 6_700 + "x"),
    # A class, and a group of classes, with nothing to find in eleven million characters.
    (r"\d", lambda: "字幕の本文 text。" * 1_000_000),
    (r"(\d)、(\d)", lambda: "字幕の本文、text。" * 1_000_000),
    # One match of ten million characters, its repeats a back reference.
    (r"(.)\1*", lambda: "a" * 10_000_000),
]


@pytest.mark.parametrize("pattern, subject", LONG_SCANS, ids=[p for p, _ in LONG_SCANS])
def test_linear_scans_of_long_subjects_answer_like_python(pattern, subject):
    text = subject()
    assert ct.re_finditer(pattern, 0, text) == [py_match(m) for m in re.finditer(pattern, text)]


@pytest.mark.parametrize("pattern", [r"(\w)(\w*)", r"(\d+)、(\d+)|(\s)"])
def test_many_matches_with_groups_over_a_long_subject_answer_like_python(pattern):
    # Half a million characters, a match every few: every span converted to
    # code points, group by group (in linear time, or this would take minutes).
    text = "字幕 cue 12、34 abc\n" * 30_000
    assert ct.re_finditer(pattern, 0, text) == [py_match(m) for m in re.finditer(pattern, text)]


@pytest.mark.parametrize(
    "pattern, text",
    [
        # Python's re backtracks through 2**30 ways; the b it needs is there, after the c.
        (r"(a*)*b", "a" * 30 + "cb"),
        (r"(x+x+)+y", "x" * 40 + "zy"),
    ],
)
def test_runaway_backtracking_on_a_short_subject_still_meets_the_budget(pattern, text):
    assert quiet(ct.re_search, pattern, 0, text) == (
        "RuntimeError",
        "regular expression matching failed: match limit exceeded",
    )


@pytest.mark.parametrize(
    "pattern, text",
    [(r"(?a:\W)", "aσ日b"), (r"((?a:\W)x)", "σx日x"), (r"(?a:[\D])", "1٣x"), (r"(?a:\W)", "a b")],
)
def test_a_leading_scoped_ascii_class_is_searched_as_pythons_match_at_each_position(pattern, text):
    # Python's own search skips "σ", "日" or "٣" here (its first-character
    # set reads \W and \D with the pattern's flags, not the group's), though
    # its match at that place takes them; the engine's search finds what the
    # match at each position finds.
    compiled = re.compile(pattern)
    at_each = (compiled.match(text, i) for i in range(len(text) + 1))
    assert ct.re_search(pattern, 0, text) == py_match(next((m for m in at_each if m), None))


NESTING = [("(", ")"), ("(?:", ")"), ("(?=", ")"), ("(?<=", ")"), ("(?>", ")"), ("(?i:", ")"), ("(?:", ")?")]


@pytest.mark.parametrize("opening, closing", NESTING)
def test_thousands_of_nested_groups_raise_a_catchable_error(opening, closing):
    # In a child process: a crash there fails this test instead of ending the run.
    child = (
        "import sys\n"
        "sys.path.insert(0, sys.argv[1])\n"
        "from tests.cyclepkg import coretest as ct\n"
        "opening, closing = sys.argv[2:4]\n"
        "try:\n"
        "    ct.re_search(opening * 9000 + 'a' + closing * 9000, 0, 'a')\n"
        "except Exception as e:\n"
        "    print('raised', type(e).__name__, e)\n"
    )
    run = subprocess.run(
        [sys.executable, "-c", child, ROOT, opening, closing], capture_output=True, text=True, timeout=300
    )
    assert run.returncode == 0 and run.stdout.startswith("raised "), (run.returncode, run.stdout, run.stderr[-2000:])
    # Nesting that Python's re takes, the engine takes as well.
    compare_regex(opening * 300 + "a" + closing * 300, 0, "ba")


@pytest.mark.parametrize("quantifier", ["{2}", "*", "+", "{1,3}"])
@pytest.mark.parametrize("subject", ["ab", "abab", "xab", "aab"])
def test_possessive_repeat_captures_as_the_atomic_group_it_stands_for(quantifier, subject):
    # X{m,n}+ is (?>X{m,n}). On these Python's re itself stops with a
    # SystemError ("the span of capturing group is wrong"); its answer for
    # the atomic group is the one to give: each group's span as the last
    # iteration that set it left it, and templates expanded from those spans.
    body = "(?:(a)b|)"
    possessive, atomic = body + quantifier + "+", "(?>" + body + quantifier + ")"
    assert ct.re_finditer(possessive, 0, subject) == [py_match(m) for m in re.finditer(atomic, subject)]
    assert ct.re_sub(possessive, 0, r"[\1]", subject) == re.sub(atomic, r"[\1]", subject)


# --------------------------------------------------------------------------
# Replacement templates

TEMPLATES = [
    r"\g<x>",
    r"\g<n>",
    r"\g<5>",
    r"\5",
    r"\3",
    r"\2",
    r"\q",
    r"\g<",
    r"\g<1",
    r"\g<>",
    r"\g<-1>",
    r"\g<1a>",
    r"\g<a b>",
    "\\",
    r"\0",
    r"\08",
    r"\012",
    r"\400",
    r"\777",
    r"\12",
    r"\99",
    r"\100",
    r"\1a",
    r"\g<0>",
    r"\g<01>",
    r"\g<+1>",
    r"\g< 1>",
    r"\g<1_0>",
    r"\g<٢>",
    r"\x41",
    r"\u0041",
    r"\N{DASH}",
    r"\é",
    r"\-",
    r"\g",
    r"\gx",
    r"\n\t\r\f\v\a\b\\",
    "a\n\\q",
    "x\ny\n\\g<9>",
    r"\\1",
    r"\g<\x>",
    r"\g<'>",
    "\\\n",
    r"[\1|\2]",
]


@pytest.mark.parametrize("template", TEMPLATES)
def test_templates_expand_and_fail_like_python(template):
    pattern = r"(a)(?P<n>b)?"
    for subject in ["zabz", "zaz", "zz"]:
        expected = quiet(re.sub, pattern, template, subject)
        assert quiet(ct.re_sub, pattern, 0, template, subject) == expected


@SETTINGS
@given(st.text(alphabet="\\g<>0123456789anqx-_ \n", max_size=10))
def test_generated_templates_like_python(template):
    pattern = r"(a)(b)?(?P<n>c)?"
    assert quiet(ct.re_sub, pattern, 0, template, "xab") == quiet(re.sub, pattern, template, "xab")


def test_template_errors_raise_even_without_a_match():
    with pytest.raises(re.error, match="invalid group reference 1 at position 1"):
        ct.re_sub("x", 0, r"\1", "no match here")
    with pytest.raises(IndexError, match="unknown group name 'g'"):
        ct.template_compile(r"\g<g>", 0, [])
    assert ct.template_compile("plain", 0, []) is True
    assert ct.template_compile(r"\g<n>", 1, ["n"]) is False


@SETTINGS
@given(st.text(max_size=20))
def test_escape_is_re_escape(s):
    assume(not any(0xD800 <= ord(c) <= 0xDFFF for c in s))
    assert ct.re_escape(s) == re.escape(s)
    assert ct.re_findall(ct.re_escape(s), 0, "x" + s + "y") == re.findall(re.escape(s), "x" + s + "y")


# --------------------------------------------------------------------------
# csv.reader


def py_csv(text):
    return list(csv.reader(io.StringIO(text, newline="")))


CSV_CASES = [
    "",
    "a",
    "a,b\n",
    "a,b\r\nc,d\r\n",
    "a\rb\rc",
    "a,b",
    "a,\n",
    ",",
    ",,\n\n,",
    "\n",
    "\n\n\r\n\r",
    '"a,b",c\n',
    '"a""b"',
    '"a\nb"\n',
    '"a\r\nb",c\r\n',
    '"a\rb"',
    '"abc',
    'a,"',
    '"',
    'a,"b\n',
    '"a"b,c',
    'a"b"c',
    ' "a"',
    '"a" ,b',
    '""',
    '"",""\n',
    "a\x00b,\x00\n",
    "\ufeffword,replacement\nx,y\n",
    '日本,語\n「引用」,"，"\n',
    "a,b\n\nc,d\n",
    'x,"multi\n\nline",y\n',
    '"a"\r',
    "a\u2028b,c\x85d\n",
    '"a""",b',
    '"""",x',
]


@pytest.mark.parametrize("text", CSV_CASES)
def test_csv_reader_table(text):
    assert ct.csv_read(text) == py_csv(text)


@SETTINGS
@given(st.text(alphabet='a,"\r\n \x00é\t', max_size=30))
def test_csv_reader_generated(text):
    assert ct.csv_read(text) == py_csv(text)


def test_csv_field_limit_matches_python():
    big = "x" * 131073
    assert quiet(ct.csv_read, big) == ("ValueError", "field larger than field limit (131072)")
    assert isinstance(quiet(py_csv, big), tuple)
    assert ct.csv_read("é" * 131072) == py_csv("é" * 131072)


def test_csv_file_is_cached_and_reread_when_changed(tmp_path):
    path = tmp_path / "d.csv"
    path.write_bytes('\ufeffa,b\r\nc,"d\ne"\r\n'.encode("utf-8"))
    with open(path, encoding="utf-8", newline="") as f:
        expected = list(csv.reader(f))
    rows, ident = ct.csv_read_file(str(path))
    assert rows == expected and rows[0][0] == "\ufeffa"
    assert ct.csv_read_file(str(path))[1] == ident
    path.write_text("a,b\nc,d\n", encoding="utf-8")  # same size, new content
    st_ = os.stat(path)
    os.utime(path, ns=(st_.st_atime_ns, st_.st_mtime_ns + 1_000_000))
    rows2, ident2 = ct.csv_read_file(str(path))
    assert rows2 == [["a", "b"], ["c", "d"]] and ident2 != ident


@pytest.mark.parametrize(
    "content",
    [b"a,\xff\n", b"a,\xe6\x97\n", b"a,\xe6\x97", b"\xed\xa0\x80", b"ok\xf4\x90\x80\x80", b"\xc0\xaf"],
    ids=["bad start", "cut short", "cut at the end", "surrogate", "above U+10FFFF", "overlong"],
)
def test_csv_file_errors_are_pythons_and_name_the_file(tmp_path, content):
    with pytest.raises(FileNotFoundError):
        ct.csv_read_file(str(tmp_path / "missing.csv"))
    bad = tmp_path / "bad.csv"
    bad.write_bytes(content)
    with pytest.raises(UnicodeDecodeError) as info:
        ct.csv_read_file(str(bad))
    with pytest.raises(UnicodeDecodeError) as py_info:
        with open(bad, encoding="utf-8", newline="") as f:
            f.read()
    # Japanese first, then the interpreter's own account of the bad bytes
    assert str(info.value) == (
        "「bad.csv」はUTF-8のテキストではないため読めません。UTF-8で保存し直してください。"
        f"(bad.csv is not UTF-8 text: {py_info.value}. Save it as UTF-8.)"
    )
    assert (info.value.start, info.value.end) == (py_info.value.start, py_info.value.end)


# --------------------------------------------------------------------------
# Dictionary substitutions


def py_entry(find, repl, front_only, text):
    pattern = r"\b" + re.escape(find) + ("" if front_only else r"\b")
    return re.sub(pattern, repl, text)


ENTRY_CASES = [
    ("cat", "dog", "cat concat cat. cats cat_ Cat 'cat' 猫cat cat"),
    ("Mr.", "Mr<dot>", "Mr. Smith, Mr.Jones, Mr.. xMr. Mr."),
    (".com", "dotcom", "x.com .com a .com."),
    ("e\u0301", "E", "e\u0301 ae\u0301 e\u0301x"),
    ("i", "I", "i ı İ i. xi"),
    ("ｘ", "x", "ｘ ｘｘ ｘ"),
    ("", "|", "ab, cd. e"),
    ("", "|", ""),
    ("a a", "<\\g<0>>", "a a a a"),
    ("gonna", "going to", "gonna\ngonna\tgonna\u00a0gonna"),
    ("x", "\\n\\t\\\\", "x y"),
    ("U.S.", "US", "the U.S. and U.S.A"),
]


@pytest.mark.parametrize("find,repl,text", ENTRY_CASES)
@pytest.mark.parametrize("front_only", [False, True])
def test_dictionary_entry_is_re_sub(find, repl, text, front_only):
    assert ct.dict_entry_apply(find, repl, front_only, text) == py_entry(find, repl, front_only, text)


@SETTINGS
@given(st.text(alphabet="ab .é_1\u0301", max_size=3), text_st, st.booleans())
def test_dictionary_entry_generated(find, text, front_only):
    assert ct.dict_entry_apply(find, "[\\g<0>]", front_only, text) == py_entry(find, "[\\g<0>]", front_only, text)


def test_dictionary_applies_entries_in_order():
    rows = [["word", "replacement"], [], ["gonna", "going to"], ["going", "GOING"], ["x"]]
    got = ct.dict_apply_rows(rows[:4], False, 1, 0, ["I'm gonna go", "going gone"])
    assert got == ["I'm GOING to go", "GOING gone"]


@pytest.mark.parametrize(
    "rows,first_row,exact,error",
    [
        ([["a", "b"], ["x"]], 0, 0, (IndexError, "list index out of range")),
        (
            [["a", "b", "c", "d", "e"], ["x", "y"]],
            0,
            5,
            (ValueError, r"not enough values to unpack \(expected 5, got 2\)"),
        ),
        ([["a", "b", "c", "d", "e", "f"]], 0, 5, (ValueError, r"too many values to unpack \(expected 5\)")),
        ([], 1, 0, (ValueError, "dictionary file is empty")),
    ],
)
def test_dictionary_row_errors(rows, first_row, exact, error):
    with pytest.raises(error[0], match=error[1]):
        ct.dict_apply_rows(rows, False, first_row, exact, ["text"])


def test_dictionary_template_error_comes_from_applying():
    rows = [["a", "b"], ["c", r"\1"]]
    with pytest.raises(re.error, match="invalid group reference 1 at position 1"):
        ct.dict_apply_rows(rows, False, 0, 0, ["no match"])
    assert ct.dict_apply_rows(rows, False, 0, 0, []) == []


def test_dictionary_load_is_cached_until_the_file_changes(tmp_path):
    path = tmp_path / "dict.csv"
    path.write_text("find,replace\ncolour,color\n", encoding="utf-8")
    text, ident = ct.dict_load_apply(str(path), False, 1, 0, "colour colours")
    assert text == "color colours"
    assert ct.dict_load_apply(str(path), False, 1, 0, "x")[1] == ident
    time.sleep(0.01)
    path.write_text("find,replace\ncolour,hue\n", encoding="utf-8")
    os.utime(path, ns=(time.time_ns(), time.time_ns()))
    text2, ident2 = ct.dict_load_apply(str(path), False, 1, 0, "colour")
    assert text2 == "hue" and ident2 != ident


# --------------------------------------------------------------------------
# str methods


@pytest.mark.parametrize("name", ["isspace", "isalpha", "isword", "isdecimal", "isdigit", "isprintable"])
def test_character_predicates_on_every_code_point(name):
    everything = "".join(chr(c) for c in range(0x110000) if not 0xD800 <= c <= 0xDFFF)
    pred = (lambda c: c.isalnum() or c == "_") if name == "isword" else (lambda c: getattr(c, name)())
    expected = "".join("1" if pred(c) else "0" for c in everything)
    assert ct.classify(name, everything) == expected


def test_committed_unicode_tables_are_this_interpreters(tmp_path):
    # The core builds without Python from the committed tables; they must be
    # what the application's interpreter gives today.
    out = tmp_path / "unicode_tables.inc"
    subprocess.run([sys.executable, os.path.join(ROOT, "src", "tools", "gen_unicode.py"), str(out)], check=True)
    with open(os.path.join(ROOT, "src", "core", "unicode_tables.inc"), encoding="ascii") as f:
        assert out.read_text(encoding="ascii") == f.read()


def test_decimal_values():
    import unicodedata

    digits = [chr(c) for c in range(0x110000) if not 0xD800 <= c <= 0xDFFF and chr(c).isdecimal()]
    assert ct.decimal_values("".join(digits)) == [unicodedata.decimal(c) for c in digits]


STR_CASES = [
    "",
    " ",
    "  a  b  ",
    "\u00a0x\u3000",
    "\u200bx\u200b",
    "\ufeffx\ufeff",
    "\x1c\x1d\x1e\x1fa\x85",
    "a\r\nb\rc\nd\x0be\x0cf\x1cg\x1dh\x1ei\x85j\u2028k\u2029l",
    "trailing\n",
    "\n\n",
    "İstanbul STRASSE ß ǅ ﬁ",
    "１２３",
    "²",
    "٣",
    "½",
    "12a",
    "a b\tc\n\nd  ",
    "ΑΣ",
    "Σ",
    "ΑΣ Β",
    "ΑΣ\u0301",
    "ΑΣΑ",
]


@pytest.mark.parametrize("s", STR_CASES)
def test_str_methods_table(s):
    check_str_methods(s)


@SETTINGS
@given(st.text(alphabet=ALPHABET + "ǅﬁß²٣½\x0b\x0c\x1d\x1e\u2029", max_size=20))
def test_str_methods_generated(s):
    check_str_methods(s)


def check_str_methods(s):
    assert ct.strip(s) == s.strip()
    assert ct.lstrip(s) == s.lstrip()
    assert ct.rstrip_chars(s, "\n\r") == s.rstrip("\n\r")
    assert ct.split_ws(s) == s.split()
    assert ct.split_ws(s, 1) == s.split(None, 1)
    assert ct.split(s, " ") == s.split(" ")
    assert ct.split(s, "\n\n", 1) == s.split("\n\n", 1)
    assert ct.splitlines(s) == s.splitlines()
    assert ct.splitlines(s, True) == s.splitlines(True)
    assert ct.isdigit(s) == s.isdigit()
    assert ct.isspace(s) == s.isspace()
    assert ct.lower(s) == s.lower()
    assert ct.upper(s) == s.upper()
    assert ct.replace(s, "a", "<>") == s.replace("a", "<>")
    assert ct.replace(s, "", "|") == s.replace("", "|")
    assert ct.count(s, "a") == s.count("a")
    assert ct.count(s, "") == s.count("")
    assert ct.cp_count(s) == len(s)
    with io.StringIO(s, newline=None) as f:
        universal = f.read()
    assert ct.universal_newlines(s) == universal
    assert ct.readlines(universal) == io.StringIO(universal, newline="\n").readlines()


# --------------------------------------------------------------------------
# os.path

PATHS = [
    "",
    "/",
    "//",
    "///a",
    "a",
    "a/",
    "a/b",
    "/a/b/",
    "a//b",
    "a/b.txt",
    ".hidden",
    "a/.hidden",
    "..",
    "...",
    "a/..b",
    "a.b.mp3",
    "clip",
    "x.",
    "/tmp/dir.d/file",
    "dir.d/",
    "a/b/.c.d",
    "日本/語.srt",
    "a//",
    "//a//b",
]


@pytest.mark.parametrize("p", PATHS)
def test_path_functions_table(p):
    assert ct.basename(p) == posixpath.basename(p)
    assert ct.dirname(p) == posixpath.dirname(p)
    assert ct.splitext(p) == posixpath.splitext(p)
    for other in ["b", "/abs", "", "c/"]:
        assert ct.path_join(p, other) == posixpath.join(p, other)


@SETTINGS
@given(st.text(alphabet="/.ab", max_size=8), st.text(alphabet="/.ab", max_size=5))
def test_path_functions_generated(p, q):
    assert ct.basename(p) == posixpath.basename(p)
    assert ct.dirname(p) == posixpath.dirname(p)
    assert ct.splitext(p) == posixpath.splitext(p)
    assert ct.path_join(p, q) == posixpath.join(p, q)


# --------------------------------------------------------------------------
# Numbers

FLOATS = [
    0.0,
    -0.0,
    1.0,
    0.1,
    2.3,
    1.005,
    2.675,
    0.5,
    1.5,
    2.5,
    -2.5,
    359999.5,
    360000.0,
    1e-05,
    0.0001,
    1e16,
    9999999999999998.0,
    1e22,
    123456789.123,
    -1.5e-7,
    5e-324,
    1.7976931348623157e308,
    float("inf"),
    float("-inf"),
    float("nan"),
    0.30000000000000004,
]


@pytest.mark.parametrize("v", FLOATS)
def test_float_text_table(v):
    check_float_text(v)


@SETTINGS
@given(st.floats(allow_nan=True, allow_infinity=True))
def test_float_text_generated(v):
    check_float_text(v)


def check_float_text(v):
    assert ct.num_repr(v) == repr(v)
    for precision in [0, 1, 2, 3, 6]:
        assert ct.format_fixed(v, precision) == format(v, f".{precision}f")
    assert ct.zero_pad(ct.format_fixed(v, 3), 6) == format(v, "06.3f")
    assert ct.zero_pad(ct.format_fixed(v, 0), 2) == format(v, "02.0f")


@pytest.mark.parametrize("v,width", [(0, 2), (5, 2), (-5, 3), (123, 2), (7, 0)])
def test_format_int(v, width):
    assert ct.format_int(v, width) == format(v, f"0{width}d")


DIVMOD_CASES = [
    (7.5, 2.0),
    (-7.5, 2.0),
    (7.5, -2.0),
    (-7.5, -2.0),
    (0.0, 3.0),
    (-0.0, 3.0),
    (0.0, -3.0),
    (3723.456, 3600.0),
    (59.9999999, 60.0),
    (1e300, 1e-300),
    (5.0, float("inf")),
    (-5.0, float("inf")),
]


def same_float(a, b):
    return (math.isnan(a) and math.isnan(b)) or (a == b and math.copysign(1, a) == math.copysign(1, b))


@pytest.mark.parametrize("a,b", DIVMOD_CASES)
def test_divmod_table(a, b):
    check_divmod(a, b)


@SETTINGS
@given(st.floats(allow_nan=False, allow_infinity=False), st.floats(allow_nan=False).filter(lambda b: b != 0))
def test_divmod_generated(a, b):
    check_divmod(a, b)


def check_divmod(a, b):
    q, r = ct.divmod(a, b)
    pq, pr = divmod(a, b)
    assert same_float(q, pq) and same_float(r, pr)
    assert same_float(ct.floordiv(a, b), a // b)
    assert same_float(ct.mod(a, b), a % b)


def py_float(s):
    try:
        return float(s)
    except ValueError:
        return None


FLOAT_TEXTS = [
    "1",
    " 2.5 ",
    "\u00a03\u3000",
    "-0",
    "+.5",
    "5.",
    ".",
    "1e5",
    "1E-5",
    "1e",
    "e5",
    "1_000.5",
    "1__0",
    "_1",
    "1_",
    "1e1_0",
    "inf",
    "-Infinity",
    "nan",
    "-NaN",
    "infinit",
    "0x10",
    "１２.５",
    "٣",
    "1.5j",
    "",
    " ",
    "1 2",
    "1e400",
    "1e-400",
    "00012",
    "1.2.3",
    "++1",
    "in",
    "٣.٥",
    "\u200b1",
]


@pytest.mark.parametrize("s", FLOAT_TEXTS)
def test_parse_float_table(s):
    check_parse_float(s)


@SETTINGS
@given(st.text(alphabet="0123456789._+-eEinfatyINF ١\u00a0x", max_size=10))
def test_parse_float_generated(s):
    check_parse_float(s)


def check_parse_float(s):
    got, expected = ct.parse_float(s), py_float(s)
    if expected is None:
        assert got is None, s
    else:
        assert got is not None and same_float(got, expected), s
