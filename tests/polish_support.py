"""A small real spaCy pipeline standing in for the English model in the
polishing tests: the blank English tokenizer (or one that splits on "|", to
give exact token lists), an entity ruler and hand-set dependency labels."""

import functools

import spacy
from spacy.language import Language
from spacy.tokens import Doc


def _words(label, text):
    return {"label": label, "pattern": [{"LOWER": w} for w in text.split()]}


ENTITY_PATTERNS = [
    _words("PERSON", "john smith"),
    _words("PERSON", "mary"),
    _words("GPE", "paris"),
    _words("GPE", "new york"),
    _words("ORG", "ibm"),
    _words("ORG", "acme corp"),
    _words("LOC", "mount fuji"),
    {"label": "DATE", "pattern": [{"LOWER": "may"}, {"IS_DIGIT": True}]},
]


@Language.factory("hand_deps", default_config={"labels": {}})
def make_hand_deps(nlp, name, labels):
    """Sets dep_ of every token whose text is a key of labels."""

    def hand_deps(doc):
        for tok in doc:
            if tok.text in labels:
                tok.dep_ = labels[tok.text]
        return doc

    return hand_deps


@functools.cache
def _pipeline(deps, bars):
    nlp = spacy.blank("en")
    if bars:
        vocab = nlp.vocab
        nlp.tokenizer = lambda text: Doc(vocab, words=text.split("|") if text else [])
    ruler = nlp.add_pipe("entity_ruler")
    ruler.add_patterns(ENTITY_PATTERNS)
    nlp.add_pipe("hand_deps", config={"labels": dict(deps)})
    return nlp


def pipeline(deps=None, bars=False):
    """The pipeline with dep_ set from deps ({token text: label}); with bars the
    input is cut into tokens at every "|"."""
    return _pipeline(tuple(sorted((deps or {}).items())), bars)
