"""The polishing pass of polish.sentence_polish, run on a real spaCy pipeline
(blank English tokenizer, entity ruler, hand-set dependency labels)."""

import os
import random
import re
import subprocess
import sys
import textwrap

import pytest

import polish.sentence_polish as sp
from polish_support import pipeline

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

PROPER_NOUNS = [
    "monday",
    "tuesday",
    "wednesday",
    "thursday",
    "friday",
    "saturday",
    "sunday",
    "january",
    "february",
    "march",
    "april",
    "may",
    "june",
    "july",
    "august",
    "september",
    "october",
    "november",
    "december",
]
PREFIXES = [
    "pre",
    "part",
    "intra",
    "inter",
    "sub",
    "life",
    "self",
    "trans",
    "hyper",
    "hypo",
    "post",
    "anti",
    "auto",
    "bi",
    "co",
    "de",
    "dis",
    "en",
    "extra",
    "micro",
    "mid",
    "mono",
    "non",
    "over",
    "peri",
    "pro",
    "re",
    "semi",
    "super",
    "ultra",
    "un",
    "under",
]


@pytest.fixture
def use(monkeypatch):
    def _use(deps=None, bars=True):
        monkeypatch.setattr(sp, "nlp", pipeline(deps, bars))

    return _use


# Inputs are token lists written with "|" between tokens.
TOKEN_CASES = [
    ("", None, ""),
    ("my|friend|left", None, "My friend left"),
    ("NASA|flies", None, "Nasa flies"),
    ("we|met|IBM|staff", None, "We met Ibm staff"),
    ("see|you|FRIDAY", None, "See you Friday"),
    ("they|march|on", None, "They March on"),
    ("it|was|may|5", {"may": "aux"}, "It was May 5"),
    ("you|may|go", {"may": "aux"}, "You may go"),
    ("you|MAY|go", {"MAY": "aux"}, "You may go"),
    ("it|may", {"may": "ROOT"}, "It may"),
    ("we|may|tell", None, "We May tell"),
    ("go|.|may|I", {"may": "aux"}, "Go. May I"),
    ("i|think", None, "I think"),
    ("so|i'm|here", None, "So I'm here"),
    ("so|I'M|here", None, "So I'm here"),
    ("so|i|'m|here", None, "So I'm here"),
    ("ok|?|!|then", None, "Ok?! Then"),
    ("wait|...|so", None, "Wait... so"),
    ("see|Mr.|jones", None, "See Mr. jones"),
    ("Hi|.|\n|there", None, "Hi. \n there"),
    ('Hi|.|"|there', None, 'Hi." there'),
    ("Hello|,|world|!", None, "Hello, world!"),
    ("the|end| \n |.", None, "The end."),
    ("He|said|'|hi|'|to|me", None, "He said'hi'to me"),
    ('he|said|"|hi|"', None, 'He said" hi"'),
    ("and|you|'re|ok", None, "And you're ok"),
    ("and|you|’re", None, "And you ’re"),
    ("I|do|n't", None, "I don't"),
    ("Do|n't", None, "Don't"),
    ("Ca|n’t|go", None, "Can't go"),
    ("I|ca|n‘t", None, "I can't"),
    ("I|do|n’t", None, "I do n’t"),
    ("we|had|n't", None, "We had n't"),
    ("I|DO|n't", None, "I DO n't"),
    (
        (
            "we|wo|n't|,|is|n't|,|was|n't|,|are|n't|,|were|n't|,|did|n't|,|does|n't|,|has|n't|,"
            "|have|n't|,|would|n't|,|could|n't|,|should|n't|,|might|n't|,|must|n't|,|sha|n't"
        ),
        None,
        (
            "We won't, isn't, wasn't, aren't, weren't, didn't, doesn't, hasn't, haven't, wouldn't, "
            "couldn't, shouldn't, mightn't, mustn't, shan't"
        ),
    ),
    ("a|sugar|-|free|cake", None, "A sugar-free cake"),
    ("a|sugar|-free", None, "A sugar-free"),
    ("a|sugar-|free", None, "A sugar- free"),
    ("get|a|-|freeway", None, "Get a-freeway"),
    ("the|pre|-|existing|rule", None, "The pre-existing rule"),
    ("a|self|-made|man", None, "A self-made man"),
    ("an|anti-|war|song", None, "An anti-war song"),
    ("a|well|-|known|fact", None, "A well - known fact"),
    ("Pre|-|existing", None, "Pre - existing"),
    ("i|met|john|smith|in|paris", None, "I met John Smith in Paris"),
    ("near|MOUNT|fuji|with|ACME|corp", None, "Near Mount Fuji with Acme Corp"),
    ("ΣΟΦΟΣ|ΟΔΟΣ|.|ǆemal|ßa", None, "Σοφος ΟΔΟΣ. ǅemal ßa"),
    ("ßtraße", None, "Sstraße"),
]


@pytest.mark.parametrize("tokens, deps, expected", TOKEN_CASES)
def test_token_rules_and_repairs(use, tokens, deps, expected):
    use(deps)
    assert sp.process_text(tokens) == expected


@pytest.mark.parametrize("word", PROPER_NOUNS)
def test_day_and_month_names_are_capitalised(use, word):
    use()
    assert sp.process_text(f"on|{word.upper()}|we") == f"On {word.capitalize()} we"


@pytest.mark.parametrize("prefix", PREFIXES)
def test_every_prefix_joins_its_hyphen(use, prefix):
    use()
    text = f"x|{prefix}|-|a|and|{prefix}|-b|and|{prefix}-|c"
    assert sp.process_text(text) == f"X {prefix}-a and {prefix}-b and {prefix}-c"


def test_capitalised_form_uses_full_unicode_case_mappings(use):
    use()
    special = [chr(c) for c in range(0x110000) if not 0xD800 <= c <= 0xDFFF and chr(c).title() != chr(c).upper()]
    words = [c + "ABǄΣ" for c in special] + [
        "ΣΑΣ",
        "ΣΑΣ\u0345",
        "ΑΣ\u0301Β",
        "Σ",
        "ΑΣ\u00ad",
        "\u0345Σ",
        "AİB",
        "ǆǄǅ",
        "ﬀﬁ",
        "ΐΣ:Α",
    ]
    for word in words:
        assert sp.process_text(word) == word.capitalize(), ascii(word)


def test_whole_text_with_the_real_tokenizer(use):
    use(bars=False)
    text = "my friend left. he said i'm fine. don't worry, you can't stop. we won't go to paris in may 5."
    assert sp.process_text(text) == (
        "My friend left. He said I'm fine. Don't worry, you can't stop. We won't go to Paris in May 5."
    )


def reference_pass(nlp, text):
    """The polishing pass written out in Python, to hold the native one against."""
    result, capitalize_next = [], True
    for tok in nlp(text):
        low = tok.text.lower()
        if capitalize_next:
            piece = tok.text.capitalize()
        elif low == "i'm":
            piece = "I'm"
        elif low == "i":
            piece = "I"
        elif low == "may":
            if tok.ent_type_ == "DATE":
                piece = "May"
            elif tok.dep_ in ("aux", "ROOT"):
                piece = "may"
            else:
                piece = tok.text.capitalize()
        elif low in PROPER_NOUNS or tok.ent_type_ in ("PERSON", "ORG", "GPE", "LOC"):
            piece = tok.text.capitalize()
        else:
            piece = tok.text
        result.append(piece)
        capitalize_next = tok.text in (".", "!", "?")
    out = " ".join(result)
    out = re.sub(r'\s+([.,!?\'"])', r"\1", out)
    out = re.sub(r"'\s+", "'", out)
    for pattern, repl in sp.contraction_patterns:
        out = re.sub(pattern, repl, out)
    for p in PREFIXES:
        out = out.replace(f" {p} - ", f" {p}-").replace(f" {p} -", f" {p}-").replace(f" {p}- ", f" {p}-")
    return out


WORDS = [
    "do",
    "n't",
    "Do",
    "ca",
    "can't",
    "won't",
    "isn't",
    "IS",
    "i",
    "I'm",
    "i'm",
    "may",
    "MAY",
    "march",
    "FRIDAY",
    "john",
    "smith",
    "paris",
    "ibm",
    "pre",
    "-",
    "free",
    "self",
    "anti-",
    "-made",
    ".",
    "!",
    "?",
    ",",
    "'",
    '"',
    "sugar",
    "n’t",
    "’re",
    "'re",
    "Ca",
    "hello",
    "ΣΟΦΟΣ",
    "…",
    "5",
    "under",
    "\u00a0",
    "\u2003",
    "naïve",
    "x_y",
    "日本",
]
SEPARATORS = [" ", " ", " ", "", "\n", "\t", "  ", " \r\n "]


def test_agrees_with_the_python_pass_on_generated_texts(use):
    use({"may": "aux", "MAY": "ROOT"}, bars=False)
    rng = random.Random(7)
    for _ in range(400):
        n = rng.randint(1, 14)
        text = "".join(rng.choice(WORDS) + rng.choice(SEPARATORS) for _ in range(n))
        assert sp.process_text(text) == reference_pass(sp.nlp, text), text


def test_contraction_table_is_exposed_in_order():
    assert len(sp.contraction_patterns) == 18
    assert sp.contraction_patterns[0] == (r"\s+-\s*free", "-free")
    assert sp.contraction_patterns[2] == (r"\b([Cc])a\s+n['‘’]t\b", r"\1an't")
    assert sp.contraction_patterns[-1] == (r"\b([Mm])ust\s+n't\b", r"\1ustn't")
    assert sp.proper_nouns == set(PROPER_NOUNS)
    assert sp.prefixes == PREFIXES


def test_no_model_prints_and_returns_the_input(monkeypatch, capsys):
    monkeypatch.setattr(sp, "nlp", None)
    text = "line one\nline two " + "x" * 60
    assert sp.process_text(text) == text
    out = capsys.readouterr().out
    assert out == f"Error processing text: {text[:50]} - 'NoneType' object is not callable\n"


def broken(text):
    raise ValueError("pipeline broke")


class Tok:
    def __init__(self, text):
        self.text, self.ent_type_, self.dep_ = text, "", ""


@pytest.mark.parametrize(
    "nlp, error",
    [
        (broken, "pipeline broke"),
        (
            lambda text: [Tok("a\udcff")],
            "'utf-8' codec can't encode character '\\udcff' in position 1: surrogates not allowed",
        ),
        (lambda text: [Tok(5)], "token text must be str, not int"),
    ],
)
def test_pipeline_error_prints_and_returns_the_input(monkeypatch, capsys, nlp, error):
    monkeypatch.setattr(sp, "nlp", nlp)
    assert sp.process_text("short") == "short"
    assert capsys.readouterr().out == f"Error processing text: short - {error}\n"


@pytest.mark.parametrize("text, error", [(None, TypeError), ("a\udcffb", UnicodeEncodeError)])
@pytest.mark.parametrize("nlp", [None, pipeline()])
def test_a_bad_input_reaches_the_caller(monkeypatch, nlp, text, error):
    monkeypatch.setattr(sp, "nlp", nlp)
    with pytest.raises(error):
        sp.process_text(text)


def test_interrupts_are_not_swallowed(monkeypatch):
    def interrupted(text):
        raise KeyboardInterrupt

    monkeypatch.setattr(sp, "nlp", interrupted)
    with pytest.raises(KeyboardInterrupt):
        sp.process_text("hello")


@pytest.mark.parametrize(
    "call",
    [
        lambda: sp.process_text(),
        lambda: sp.process_text("a", "b"),
        lambda: sp.process_text(txt="a"),
        lambda: sp.process_text_file("in.txt"),
        lambda: sp.process_srt_file(None, "in.srt"),
        lambda: sp.process_srt_file(None, "in.srt", "out.srt", "extra"),
    ],
)
def test_wrong_arguments_are_reported_before_the_body_runs(call):
    with pytest.raises(TypeError):
        call()


def run_import(prelude):
    code = textwrap.dedent(prelude) + textwrap.dedent("""
        import inspect
        import polish.sentence_polish as sp
        print("nlp:", type(sp.nlp).__name__)
        print("result:", sp.process_text("hello"))
        for name in ("process_text", "process_text_file", "process_srt_file"):
            print(name, inspect.signature(getattr(sp, name)))
    """)
    proc = subprocess.run(
        [sys.executable, "-c", code], cwd=ROOT, capture_output=True, text=True, timeout=120, check=False
    )
    assert proc.returncode == 0, proc.stderr
    return proc.stdout.splitlines()


def test_import_without_a_model_prints_and_keeps_the_functions():
    lines = run_import("""
        import spacy
        def load(name):
            raise OSError("no model named " + name)
        spacy.load = load
    """)
    assert lines == [
        "Error loading SpaCy model: no model named en_core_web_trf",
        "nlp: NoneType",
        "Error processing text: hello - 'NoneType' object is not callable",
        "result: hello",
        "process_text (text)",
        "process_text_file (input_file, output_name, replace_word=True)",
        "process_srt_file (queue, file_path, output_name)",
    ]


def test_import_loads_the_transformer_model_once_by_name():
    lines = run_import("""
        import spacy
        calls = []
        def load(*args, **kwargs):
            calls.append((args, kwargs))
            print("load", args, kwargs)
            return spacy.blank("en")
        spacy.load = load
    """)
    assert lines[0] == "load ('en_core_web_trf',) {}"
    assert lines[1] == "nlp: English"
    assert lines[2] == "result: Hello"
