"""The native regular expressions against Python's own re, with atheris.

Each input drives a small grammar that writes a pattern (literals, classes,
\\b \\d \\w \\s, groups of every kind, alternation, greedy, lazy and possessive
quantifiers with {m,n}, anchors, back references), a set of flags and a
subject; now and then the pattern is raw characters instead, most of them
special, so that errors are compared too. Both sides must then agree on
whether the pattern compiles and with which message, and on finditer (every
match with its groups and spans), search, match, fullmatch, sub and split.
A difference raises, and atheris keeps the input.

A last choice of the input turns some cases into two other kinds. In one,
the subject grows to up to 100,000 characters (the short one, its reverse
and other characters, repeated, with a few characters put in here and
there). Where Python's finditer takes less than a second on a subject of
a thousand characters or more, the native scans (finditer, search, sub,
split) may not stop at their step limit; where it takes longer (found on
prefixes of growing length), nothing is compared. In the other, the pattern is put inside up to 20,000 nested
groups of one kind; where Python's parser runs out of recursion, the native
side must answer or raise an error, never crash.

Every call of Python's re has a time limit (PYTHON_LIMIT seconds of CPU
time, a virtual-time alarm that re's matcher notices as it checks for
signals): some patterns backtrack in Python for minutes where the native
side answers at once, and such a case is left out, the native side not run.

Accepted differences: the native side may give up at its step limit
(GAVE_UP) where Python runs on; Python 3.11's SystemError on some possessive
repeats (SPAN_BUG) has no answer to compare; and Python's search shortcut
that reads a leading class's categories with the pattern's flags instead of
a scoped (?a:...) group's (first_char_quirk()).

Run through scripts/fuzz.sh (target regex_python) or on its own from the
repository root, with libFuzzer's options:

    .venv/bin/python fuzz/targets/regex_python.py -max_total_time=60 CORPUS_DIR
"""

import faulthandler
import os
import re
import signal
import sys
import time
import warnings

import atheris

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, ROOT)

from tests.cyclepkg import coretest as ct  # noqa: E402 - after the path is set

LITERALS = [
    "a", "b", "c", "x", "A", "B", "é", "É", "i", "I", "İ", "ı", "k", "K", "\u212a", "s", "ſ", "ß", "σ", "ς", "Σ",
    "1", "2", "２", "_", " ", "\n", "-", ",", ":", "日", "😀", "\u00a0", "\u0345",
    r"\.", r"\*", r"\(", r"\\", r"\n", r"\t", r"\x41", r"\u00e9", r"\101", r"\0", r"\-", r"\ ", "}", "]", "{", "#",
]  # fmt: skip
CLASS_ITEMS = [
    "a", "b", "z", "A", "é", "İ", "ı", "k", "K", "ſ", "s", "1", "_", " ", "-", "\n", "Σ", "ς",
    r"\d", r"\w", r"\s", r"\D", r"\W", r"\S", r"\n", r"\]", r"\\", r"\b", r"\-", r"\x7f",
    "a-c", "A-Z", "0-9", "a-z", r"\x00-\x7f", "é-ü", "\u0370-\u03ff", "Ā-ſ", "😀-\U0001f64f", "\U00010400-\U0001044f",
    "^", ".", "[", "&", "~", "|",
]  # fmt: skip
CLASS_ESCAPES = [r"\d", r"\w", r"\s", r"\D", r"\W", r"\S"]
ANCHORS = ["^", "$", r"\A", r"\Z", r"\b", r"\B"]
SUBJECT_CHARS = [
    "a", "a", "b", "c", "x", "A", "B", "é", "É", "i", "I", "İ", "ı", "k", "K", "\u212a", "s", "S", "ſ", "ß",
    "σ", "ς", "Σ", "\u0345", "\u03b9", "1", "2", "２", "٣", "_", " ", "\n", "\t", "-", ".", ",", "日", "😀", "\U00010428",
    "\U00010400", "\u00a0", "\u3000", "\x1c", "\u200b",
]  # fmt: skip
RAW_CHARS = "()[]{}*+?|^$.\\-,:=!<>Pgb0123aAdwsBZ#xi \n"
FLAG_SETS = [
    0,
    0,
    re.IGNORECASE,
    re.MULTILINE,
    re.DOTALL,
    re.ASCII,
    re.I | re.A,
    re.I | re.M | re.S,
    re.VERBOSE,
]


class Grammar:
    """A pattern from the fuzzer's bytes; most come out valid."""

    def __init__(self, fdp):
        self.fdp = fdp
        self.budget = 14
        self.groups = 0  # capturing groups opened so far
        self.closed = []  # numbers of the groups closed so far

    def pick(self, items):
        return items[self.fdp.ConsumeIntInRange(0, len(items) - 1)]

    def number(self, reps):
        return self.fdp.ConsumeIntInRange(0, 3 if reps == 0 else 1)

    def pattern(self):
        return self.alternation(0, 0)

    # depth: groups around this point; reps: quantified groups around it. At
    # most two quantified groups nest, with fewer alternatives and smaller
    # counts inside them: deeper nests of repeated alternatives that can
    # match nothing backtrack exponentially in Python's re itself, and its
    # runs would time out without telling anything about the native side.
    def alternation(self, depth, reps):
        parts = [self.sequence(depth, reps)]
        while (
            self.budget > 0
            and len(parts) < 4 - reps
            and self.fdp.remaining_bytes()
            and self.fdp.ConsumeIntInRange(0, 3) == 0
        ):
            self.budget -= 1
            parts.append(self.sequence(depth, reps))
        return "|".join(parts)

    def sequence(self, depth, reps):
        out = []
        for _ in range(self.fdp.ConsumeIntInRange(0, 4)):
            if self.budget <= 0:
                break
            self.budget -= 1
            out.append(self.item(depth, reps))
        return "".join(out)

    def item(self, depth, reps):
        quantified = self.fdp.ConsumeIntInRange(0, 2) == 0
        kind = self.fdp.ConsumeIntInRange(0, 15)
        if kind <= 3:
            atom = self.pick(LITERALS)
        elif kind == 4:
            atom = self.char_class()
        elif kind == 5:
            atom = self.pick(CLASS_ESCAPES)
        elif kind == 6:
            atom = "."
        elif kind == 7:
            return self.pick(ANCHORS)
        elif kind <= 10 and depth < 4:
            quantified = quantified and reps < 2
            atom = self.group(depth, reps + quantified)
        elif kind == 11 and (self.closed or self.fdp.ConsumeIntInRange(0, 7) == 0):
            quantified = quantified and reps < 2
            atom = self.backref(reps + quantified)
        else:
            atom = self.pick(LITERALS)
        if quantified:
            atom += self.quantifier(reps)
        return atom

    def quantifier(self, reps):
        m, n = self.number(reps), self.number(reps)
        q = self.pick(["*", "+", "?", f"{{{m}}}", f"{{{m},}}", f"{{,{n}}}", f"{{{min(m, n)},{max(m, n)}}}"])
        mode = self.fdp.ConsumeIntInRange(0, 5)
        return q + ("?" if mode <= 1 else "+" if mode == 2 else "")

    def char_class(self):
        items = "".join(self.pick(CLASS_ITEMS) for _ in range(self.fdp.ConsumeIntInRange(1, 3)))
        return "[" + ("^" if self.fdp.ConsumeBool() else "") + items + "]"

    def backref(self, reps):
        kind = self.fdp.ConsumeIntInRange(0, 2)
        g = self.pick(self.closed) if self.closed else self.fdp.ConsumeIntInRange(1, 3)
        if kind == 0:
            return f"\\{g}"
        if kind == 1:
            return f"(?P=g{g})"
        yes = self.sequence(3, reps)
        no = "|" + self.sequence(3, reps) if self.fdp.ConsumeBool() else ""
        return f"(?({g}){yes}{no})"

    def group(self, depth, reps):
        kind = self.fdp.ConsumeIntInRange(0, 11)
        if kind <= 2:
            self.groups += 1
            number = self.groups
            head = "(" if kind < 2 else f"(?P<g{number}>"
            body = self.alternation(depth + 1, reps)
            self.closed.append(number)
            return head + body + ")"
        heads = ["(?:", "(?=", "(?!", "(?<=", "(?<!", "(?>", "(?i:", "(?-i:", "(?s:", "(?a:"]
        return self.pick(heads) + self.alternation(depth + 1, reps) + ")"


def subject(fdp):
    return "".join(
        SUBJECT_CHARS[fdp.ConsumeIntInRange(0, len(SUBJECT_CHARS) - 1)] for _ in range(fdp.ConsumeIntInRange(0, 10))
    )


def outcome(fn, *args):
    """fn's result, or its exception as (kind, message)."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            return fn(*args)
        except re.error as e:
            return ("error", str(e))
        except (ValueError, OverflowError) as e:
            # The core reports "the repetition number is too large", an
            # OverflowError in Python, as a ValueError: the same message.
            return ("ValueError", str(e))
        except RecursionError as e:
            return ("RecursionError", str(e))


def py_match(m):
    if m is None:
        return None
    groups = (m.group(0),) + m.groups()
    return (groups, tuple(m.span(i) for i in range(len(groups))))


# The native engine gives up on runaway backtracking after ten million steps
# (a server must not hang on one pattern) where Python's re goes on for as
# long as it takes: that one answer is not a difference.
GAVE_UP = "regular expression matching failed: match limit exceeded"


def native(fn, *args):
    """The native function's result, or GAVE_UP when it stopped at its step limit."""
    try:
        return fn(*args)
    except RuntimeError as e:
        if str(e) != GAVE_UP:
            raise
        return GAVE_UP


# Python 3.11 gives up with a SystemError on some possessive repeats whose
# groups its matcher leaves with a start after their end (CPython gh-101955,
# fixed in later versions): it has no answer to compare; the native side
# answers as the fixed versions do, its spans in order.
SPAN_BUG = "The span of capturing group is wrong, please report a bug for the re module."


# Seconds of CPU time that any one call of Python's re may take.
PYTHON_LIMIT = 1.0


class PythonTookTooLong(Exception):
    """Python's re did not answer within PYTHON_LIMIT."""


_armed = False


def _on_alarm(signum, frame):
    # A signal that comes in just after the call it was set for is let go.
    if _armed:
        raise PythonTookTooLong


def bounded(fn):
    """fn(), cut off with PythonTookTooLong after PYTHON_LIMIT seconds of
    CPU time. The alarm is the virtual-time one (SIGVTALRM): libFuzzer's own
    timeout uses SIGALRM, and re's matcher checks for signals as it goes."""
    global _armed
    if signal.getsignal(signal.SIGVTALRM) is not _on_alarm:
        signal.signal(signal.SIGVTALRM, _on_alarm)
    _armed = True
    signal.setitimer(signal.ITIMER_VIRTUAL, PYTHON_LIMIT)
    try:
        return fn()
    finally:
        signal.setitimer(signal.ITIMER_VIRTUAL, 0)
        _armed = False


NO_ANSWER = object()


def python(fn):
    """Python's answer, or NO_ANSWER where it gives up with SPAN_BUG; raises
    PythonTookTooLong past the time limit."""
    try:
        return bounded(fn)
    except SystemError as e:
        if str(e) != SPAN_BUG:
            raise
        return NO_ANSWER


def spans_in_order(answer):
    """Whether every span of a native match (or list of them) starts before it ends."""
    matches = answer if isinstance(answer, list) else [answer]
    return all(m is None or all(a <= b for a, b in m[1]) for m in matches)


def show(text):
    return repr(text) if len(text) <= 200 else f"{text[:100]!r}...({len(text)} characters)...{text[-50:]!r}"


def compare(pattern, flags, text, long_subject=False):
    try:
        compare_bounded(pattern, flags, text, long_subject)
    except PythonTookTooLong:
        pass  # Python has no answer within its time limit: nothing to compare


def compare_bounded(pattern, flags, text, long_subject):
    where = f"pattern {show(pattern)} flags {flags} subject {show(text)}"
    compiled = outcome(bounded, lambda: re.compile(pattern, flags))
    if isinstance(compiled, tuple) and compiled[0] == "RecursionError":
        # Nesting deeper than Python's parser can follow: the native side
        # answers or raises an error, and does not crash.
        try:
            ct.re_finditer(pattern, flags, text)
        except Exception:  # noqa: BLE001 - any error it raises is an answer
            pass
        return
    # On a long subject where Python's scan takes less than a second, the
    # native scans may not give up at their step limit; where it takes
    # longer, nothing is compared (each check would take as long).
    strict = False
    if long_subject and not isinstance(compiled, tuple):
        took = python_scan_time(compiled, text)
        if took is None or took >= 1.0:
            return
        strict = len(text) >= 1000
    if isinstance(compiled, tuple):
        found = outcome(native, ct.re_finditer, pattern, flags, text)
        assert found == compiled, f"{where}: Python {compiled!r}, native {found!r}"
        return
    checks = [
        ("finditer", lambda: ct.re_finditer(pattern, flags, text), lambda c: [py_match(m) for m in c.finditer(text)]),
        ("search", lambda: ct.re_search(pattern, flags, text), lambda c: py_match(c.search(text))),
        ("match", lambda: ct.re_match(pattern, flags, text), lambda c: py_match(c.match(text))),
        ("fullmatch", lambda: ct.re_fullmatch(pattern, flags, text), lambda c: py_match(c.fullmatch(text))),
        ("sub", lambda: ct.re_sub(pattern, flags, "<\\g<0>>", text), lambda c: c.sub("<\\g<0>>", text)),
        ("split", lambda: ct.re_split(pattern, flags, text), lambda c: c.split(text)),
    ]
    if len(text) > 2:
        checks.append(
            (
                "search from 2",
                lambda: ct.re_search(pattern, flags, text, 2),
                lambda c: py_match(c.search(text, 2)),
            )
        )
    # Python's answers first: where one of them takes too long, the case is
    # left out before the native side spends its step budget on it.
    expected = [python(lambda want=want: want(compiled)) for _, _, want in checks]
    found = outcome(native, checks[0][1])
    assert not isinstance(found, tuple), f"{where}: Python compiles it, native says {found!r}"
    for (name, run, want), expect in zip(checks, expected, strict=True):
        got = found if name == "finditer" else native(run)
        if got is GAVE_UP:
            assert not (strict and name in SCANS), f"{where}: {name} native gave up at its step limit"
            continue
        if expect is NO_ANSWER:
            assert name in ("sub", "split") or spans_in_order(got), f"{where}: {name} native {got!r}"
            continue
        if got != expect and name in SCANS and first_char_quirk(pattern, flags, want, got):
            continue
        assert got == expect, f"{where}: {name} Python {show(repr(expect))}, native {show(repr(got))}"


# Python's compiler takes a set of first characters from a class that opens
# the pattern (inside groups, also a (?a:...) one) for its search to skip to,
# but writes the class's categories (\W, \D, \S) with the pattern's own
# flags, not the scoped group's: under (?a:\W) its scans skip "σ" or "日",
# which its own match at that place takes. The native scans take them, as
# Python's match at each position does.
SCOPED_ASCII = re.compile(r"\(\?[imsx]*a[imsx]*(?:-[imsx]+)?:")


def first_char_quirk(pattern, flags, want, got):
    """Whether a scan that differs gives Python's answer once its
    first-character shortcut is off (the pattern behind an empty lookahead,
    from which none is taken), on a pattern with a scoped ASCII group."""
    if not SCOPED_ASCII.search(pattern):
        return False
    plain = outcome(bounded, lambda: re.compile("(?=)" + pattern, flags))
    if isinstance(plain, tuple) or plain.groups != re.compile(pattern, flags).groups:
        return False
    return python(lambda: want(plain)) == got


def python_scan_time(compiled, text):
    """Seconds that Python's finditer takes on the text, timed on prefixes
    that double in length up to the whole; None when one of them takes more
    than a tenth of a second before the whole is reached (the whole could
    take minutes where each start scans on to the end and further)."""
    n = max(16, len(text) >> 10)
    while True:
        start = time.perf_counter()
        part = text[:n]
        python(lambda: [m.span() for m in compiled.finditer(part)])  # noqa: B023 - called at once
        took = time.perf_counter() - start
        if n >= len(text):
            return took
        if took > 0.1:
            return None
        n = min(len(text), 2 * n)


# The checks of compare() that scan the subject as finditer does.
SCANS = ("finditer", "search", "sub", "split", "search from 2")
LONG_LENGTH = 100_000
NESTING_DEPTH = 20_000
NESTING = ["(", "(?:", "(?=", "(?!", "(?<=", "(?<!", "(?>", "(?i:", "(?s:"]


def long_subject(fdp, text):
    """Up to LONG_LENGTH characters: a period made of the short subject, its
    reverse and other characters, repeated, with a few characters put in."""
    parts = [text, text[::-1], *SUBJECT_CHARS]
    period = "".join(parts[fdp.ConsumeIntInRange(0, len(parts) - 1)] for _ in range(fdp.ConsumeIntInRange(1, 8)))
    period = period or "a"
    # Lengths of every order up to LONG_LENGTH, the longest as often as the
    # others: each is a hundredth of a second or more of Python's time.
    length = min(LONG_LENGTH, fdp.ConsumeIntInRange(1, 100) * 10 ** fdp.ConsumeIntInRange(1, 3))
    out = (period * (length // len(period) + 1))[:length]
    for _ in range(fdp.ConsumeIntInRange(0, 4)):
        at = fdp.ConsumeIntInRange(0, len(out))
        out = out[:at] + SUBJECT_CHARS[fdp.ConsumeIntInRange(0, len(SUBJECT_CHARS) - 1)] + out[at:]
    return out


def one_input(data):
    if not faulthandler.is_enabled():
        # A stack overflow in the native code would end the process before
        # libFuzzer's handler could keep the input: that handler has no stack
        # of its own. faulthandler's has, and calls on to the handler it
        # found, libFuzzer's (set up by the time the first input comes).
        faulthandler.enable()
    fdp = atheris.FuzzedDataProvider(data)
    if fdp.ConsumeIntInRange(0, 7) == 0:
        n = fdp.ConsumeIntInRange(0, 12)
        pattern = "".join(RAW_CHARS[fdp.ConsumeIntInRange(0, len(RAW_CHARS) - 1)] for _ in range(n))
    else:
        pattern = Grammar(fdp).pattern()
    flags = FLAG_SETS[fdp.ConsumeIntInRange(0, len(FLAG_SETS) - 1)]
    text = subject(fdp)
    # The last choice (none when the input has run out): one case in
    # sixteen on a long subject, one in sixteen inside deep nesting.
    kind = fdp.ConsumeIntInRange(0, 15)
    if kind == 15:
        compare(pattern, flags, long_subject(fdp, text), long_subject=True)
    elif kind == 14:
        depth = fdp.ConsumeIntInRange(1, NESTING_DEPTH)
        opening = NESTING[fdp.ConsumeIntInRange(0, len(NESTING) - 1)]
        compare(opening * depth + pattern + ")" * depth, flags, text)
    else:
        compare(pattern, flags, text)


if __name__ == "__main__":
    atheris.instrument_all()
    atheris.Setup(sys.argv, one_input)
    atheris.Fuzz()
