"""Speed of the native regular expressions against Python's own re, pattern by pattern.

For each pattern that the project's native code compiles (listed below with
the file it comes from), times the operation that code runs with it (search,
match or fullmatch on each line or piece, finditer, sub, or sub with a
function) on a realistic subject of a few MB, with the native engine and with
Python's re, in the same process: both compiled beforehand, the rounds taking
turns, the median of each side counting. The engine's time is taken inside
the test module (tests/native/coretest.cpp, re_time), so it counts the engine
and not the conversion of the subject to and from Python; the function of a
sub with a function gives back the whole match (Python: the template \\g<0>).
Both sides must find the same; a row where they do not says so.

The regrouping (src/regroup/regroup_core.cpp), the caption split
(src/kuten) and the workbook readers (src/pairsheet) compile no pattern: their
dictionary rows are literal texts matched by core/dictsub.cpp (only the
replacement is a template) and their cue readers are written out in C++. The
paste repair reads its cue numbers and timings with the shared subtitle
reader (src/core/subtitle_read.cpp), which compiles none either; only its
squeezing of cue texts does.

Subjects, generated: a pasted Japanese translation of 20,000 cues (SRT, and
each cue's text as the repair's squeezing gets it), an
English SRT of 20,000 cues (bench_regroup's sentences), an English text of
about 2 MB as the sentence polisher gets it (tokens joined by blanks), an NR
text, and 20,000 file names.

Last, the repair of the 20,000-cue paste (tab7.regroup_ops.
correct_srt_format_from_text) against srt.parse + srt.compose of the same text.

Goals: each pattern no slower than Python's re (ratio <= 1.0); the paste
repair at most 0.45 of srt.parse + srt.compose (aim 0.4). The script prints a
PASS/MISS column and exits 0: it is a report.

Run from anywhere:  .venv/bin/python bench/bench_regex.py [rounds]
"""

import gc
import os
import random
import re
import statistics
import sys
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, ROOT)
sys.path.insert(0, os.path.join(ROOT, "bench"))
os.chdir(ROOT)

import srt  # noqa: E402
from bench_paste import paste as japanese_paste  # noqa: E402
from bench_regroup import build as build_english_srt, sentence_words  # noqa: E402

import tab7.regroup_ops as regroup  # noqa: E402
from tests.cyclepkg import coretest as ct  # noqa: E402

CUES = 20_000
ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 5
PATTERN_GOAL = 1.0
REPAIR_GOAL, REPAIR_AIM = 0.45, 0.4

REASSEMBLY = "regroup/paste_interpret_core.cpp"
POLISH = "polish/polish_core.cpp"
SCRIBE = "scribe/scribe_core.cpp"
OFFICE = "office/office_core.cpp"

CONTRACTIONS = [
    (r"\s+-\s*free", "-free"),
    (r"\b([Dd])o\s+n't\b", r"\1on't"),
    (r"\b([Cc])a\s+n['‘’]t\b", r"\1an't"),
    (r"\b([Ww])o\s+n't\b", r"\1on't"),
    (r"\b([Ss])ha\s+n't\b", r"\1han't"),
    (r"\b([Ii])s\s+n't\b", r"\1sn't"),
    (r"\b([Ww])as\s+n't\b", r"\1asn't"),
    (r"\b([Aa])re\s+n't\b", r"\1ren't"),
    (r"\b([Ww])ere\s+n't\b", r"\1eren't"),
    (r"\b([Dd])id\s+n't\b", r"\1idn't"),
    (r"\b([Dd])oes\s+n't\b", r"\1oesn't"),
    (r"\b([Hh])as\s+n't\b", r"\1asn't"),
    (r"\b([Hh])ave\s+n't\b", r"\1aven't"),
    (r"\b([Ww])ould\s+n't\b", r"\1ouldn't"),
    (r"\b([Cc])ould\s+n't\b", r"\1ouldn't"),
    (r"\b([Ss])hould\s+n't\b", r"\1houldn't"),
    (r"\b([Mm])ight\s+n't\b", r"\1ightn't"),
    (r"\b([Mm])ust\s+n't\b", r"\1ustn't"),
]


def contraction_word(pattern):
    """'do n't' for the pattern of "do n't", '-free' for the one of "- free"."""
    m = re.search(r"\(\[\w(\w)\]\)(\w+)", pattern)
    return f"{m[1]}{m[2]} n't" if m else "-free"


# (what, source file under src/, pattern, flags, operation, subject, template for sub).
# The patterns are written as the source writes them (its escapes are
# Python's); the subjects are those of subjects() below.
PATTERNS = [
    ("blanks", REASSEMBLY, "\\s+", 0, "sub", "squeeze blanks", ""),
    ("blank before a mark", POLISH, r"""\s+([.,!?\'"])""", 0, "sub", "tokens", r"\1"),
    ("blank after an apostrophe", POLISH, r"'\s+", 0, "sub", "tokens", "'"),
    *[(f"contraction {contraction_word(p)}", POLISH, p, 0, "sub", "tokens", r) for p, r in CONTRACTIONS],
    (
        "SRT line: timing",
        POLISH,
        r"\d{2}:\d{2}:\d{2},\d{3} --> \d{2}:\d{2}:\d{2},\d{3}",
        0,
        "match",
        "english lines",
        "",
    ),
    ("SRT line: number", POLISH, r"\d+", 0, "match", "english lines", ""),
    (
        "long segment timing",
        SCRIBE,
        r"(\d+:\d{2}:\d{2},\d{3}) --> (\d+:\d{2}:\d{2},\d{3})",
        0,
        "search",
        "english blocks",
        "",
    ),
    (
        "SRT record",
        SCRIBE,
        "(\\d+)\\n(\\d{2}:\\d{2}:\\d{2},\\d{3}) --> (\\d{2}:\\d{2}:\\d{2},\\d{3})\\n(.*?)\\n\\n",
        re.DOTALL,
        "finditer",
        "english srt",
        "",
    ),
    (
        "glued cue, 1-digit hours",
        OFFICE,
        r"(\d+)(\d{1}:\d{2}:\d{2}\.\d{3}-->\d{1}:\d{2}:\d{2}\.\d{3})",
        re.DOTALL,
        "search",
        "nr text",
        "",
    ),
    (
        "glued cue, 2-digit hours",
        OFFICE,
        r"(\d+)(\d{2}:\d{2}:\d{2}\.\d{3}-->\d{2}:\d{2}:\d{2}\.\d{3})",
        re.DOTALL,
        "search",
        "nr text",
        "",
    ),
    ("forward file name", OFFICE, r"(.+?)(_NR\.txt|_R\.txt|\.srt|\.vtt)$", 0, "match", "file names", ""),
]

# ---------------------------------------------------------------- subjects
# (the pasted translation: bench_paste's)


def cue_texts(paste):
    """Each cue's text lines, each line ended by a line break, as the repair
    joins them before squeezing."""
    return ["".join(line + "\n" for line in block.split("\n")[2:] if line) for block in paste.split("\n\n")]


def squeeze_stages(texts):
    """The cue texts as the repair's squeezing hands them to its pattern:
    line breaks dropped, blanks as carets."""
    return {"squeeze blanks": [t.replace("\n", "").replace(" ", "^").replace("^^", "^") for t in texts]}


def english_tokens(size, seed=5):
    """English text as the sentence polisher gets it: tokens joined by blanks
    ("We do n't know , he said ."), about size characters."""
    rng = random.Random(seed)
    stream = sentence_words(rng)
    out, n = [], 0
    while n < size:
        w = next(stream)
        if w[-1] in ".?!,":
            w = w[:-1] + " " + w[-1]
        if rng.random() < 0.02:
            w += " " + rng.choice(["do n't", "is n't", "ca n't", "would n't", "have n't", "smoke - free"])
        if rng.random() < 0.01:
            w = "' " + w
        out.append(w)
        n += len(w) + 1
    return " ".join(out)


def nr_text(size, seed=9):
    """An NR text: English sentences with a number now and then, no cue glued in."""
    rng = random.Random(seed)
    stream = sentence_words(rng)
    out, n = [], 0
    while n < size:
        w = next(stream) if rng.random() > 0.03 else str(rng.randint(0, 2030))
        out.append(w)
        n += len(w) + 1
        if w.endswith((".", "?")) and rng.random() < 0.3:
            out.append("\n")
    return " ".join(out)


def file_names(count, seed=11):
    rng = random.Random(seed)
    stems = ["episode", "talk", "lecture", "インタビュー", "meeting notes", "ep"]
    ends = ["_NR.txt", "_R.txt", ".srt", ".vtt", ".docx", ".xlsx", ".txt", "_NR.docx"]
    return [f"{rng.choice(stems)}_{i:04d}{rng.choice(ends)}" for i in range(count)]


def subjects():
    """Subject name -> list of subject strings (one for a whole text)."""
    paste = japanese_paste(CUES)
    english = build_english_srt(CUES)[0] + "\n\n"
    found = {
        "paste": [paste],
        "tokens": [english_tokens(2_000_000)],
        "english lines": english.split("\n"),
        "english blocks": english.strip().split("\n\n"),
        "english srt": [english],
        "nr text": [nr_text(2_000_000)],
        "file names": file_names(CUES),
        **squeeze_stages(cue_texts(paste)),
    }
    return paste, found


# ---------------------------------------------------------------- timing


def python_op(op, rx, items, repl):
    """Python's re doing what re_time does; returns (seconds, found, texts)."""
    t0 = time.perf_counter()
    found, texts = 0, []
    if op in ("search", "match", "fullmatch"):
        fn = getattr(rx, op)
        for s in items:
            if fn(s) is not None:
                found += 1
    elif op == "finditer":
        for s in items:
            found += len(list(rx.finditer(s)))
    elif op == "sub":
        texts = [rx.sub(repl, s) for s in items]
    elif op == "sub_fn":
        texts = [rx.sub("\\g<0>", s) for s in items]
    return time.perf_counter() - t0, found, texts


def time_pattern(pattern, flags, op, items, repl):
    """(Python median s, engine median s or the engine's error, whether both found the same)."""
    rx = re.compile(pattern, flags)
    py_times, native_times = [], []
    same = True
    for _ in range(ROUNDS):
        gc.collect()
        took, found, texts = python_op(op, rx, items, repl)
        py_times.append(took)
        gc.collect()
        try:
            n_took, n_found, n_texts = ct.re_time(op, pattern, flags, items, repl)
        except RuntimeError as e:
            return statistics.median(py_times), str(e), False
        native_times.append(n_took)
        same = same and n_found == found and n_texts == texts
    return statistics.median(py_times), statistics.median(native_times), same


def time_repair(paste):
    """Median seconds of (srt.parse + srt.compose, the paste repair), interleaved."""
    base, repair = [], []
    for _ in range(ROUNDS):
        gc.collect()
        t0 = time.perf_counter()
        srt.compose(srt.parse(paste))
        base.append(time.perf_counter() - t0)
        gc.collect()
        t0 = time.perf_counter()
        try:
            regroup.correct_srt_format_from_text(paste)
        except RuntimeError as e:
            return statistics.median(base), str(e)
        repair.append(time.perf_counter() - t0)
    return statistics.median(base), statistics.median(repair)


def main():
    paste, subj = subjects()
    size = sum(len(s) for s in subj["paste"])
    print(
        f"regular expressions, native engine against Python's re: median of {ROUNDS} interleaved rounds; "
        f"the paste has {CUES:,} cues, {size:,} characters ({len(paste.encode()) / 1e6:.1f} MB)\n"
    )
    head = f"{'pattern':<30} {'source (src/)':<36} {'operation':<10} {'subject':<22} {'MB':>5} {'re ms':>8} {'native ms':>10}"
    print(head + f" {'ratio':>6} {'goal':>6}  result")
    ratios = []
    for what, source, pattern, flags, op, subject, repl in PATTERNS:
        items = subj[subject]
        mb = sum(len(s.encode()) for s in items) / 1e6
        py_s, native, same = time_pattern(pattern, flags, op, items, repl)
        row = f"{what:<30} {source:<36} {op:<10} {subject:<22} {mb:>5.1f} {py_s * 1e3:>8.2f}"
        if isinstance(native, str):
            print(f"{row} {'error':>10} {'':>6} {PATTERN_GOAL:>6.2f}  MISS ({native})")
            continue
        ratio = native / py_s
        ratios.append(ratio)
        verdict = ("PASS" if ratio <= PATTERN_GOAL else "MISS") + ("" if same else " (results differ from re!)")
        print(f"{row} {native * 1e3:>10.2f} {ratio:>6.2f} {PATTERN_GOAL:>6.2f}  {verdict}")
    if ratios:
        met = sum(r <= PATTERN_GOAL for r in ratios)
        print(
            f"\n{met} of {len(PATTERNS)} patterns at most {PATTERN_GOAL:.1f}x re; ratios: median "
            f"{statistics.median(ratios):.2f}, highest {max(ratios):.2f}"
        )

    base, repair = time_repair(paste)
    print(f"\npaste repair, {CUES:,} cues (correct_srt_format_from_text) against srt.parse + srt.compose of it")
    if isinstance(repair, str):
        print(f"  srt {base:.3f} s; repair failed: {repair}   goal <= {REPAIR_GOAL}  MISS")
    else:
        ratio = repair / base
        verdict = "PASS" if ratio <= REPAIR_GOAL else "MISS"
        aim = "aim met" if ratio <= REPAIR_AIM else f"aim {REPAIR_AIM} not met"
        print(
            f"  srt {base:.3f} s, repair {repair:.3f} s: ratio {ratio:.2f}   goal <= {REPAIR_GOAL}  {verdict} ({aim})"
        )
    return 0


if __name__ == "__main__":
    sys.exit(main())
