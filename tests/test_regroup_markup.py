"""Regrouped cues show as their source did: every word keeps its speaker, class, italics, bold, colour and
position; timestamp tags stay inside their cue; the NR and R texts are text."""

import csv
import os
import re
import tempfile
import urllib.parse

import pytest
from hypothesis import given, settings, strategies as st

import tab7.regroup_ops as r

CHROMIUM = "/usr/bin/chromium"

# ------------------------------------------------------------------ a plain reference reader

TAG = re.compile(r"(</?(?:i|b|u|font|v|c|lang)(?:[ .\t][^<>\n]*)?>|<\d[\d:.]*>|\{\\[^{}\n]*\})", re.I)
CLOCK = r"(\d+):(\d\d):(\d\d)[.,](\d{3})"


def ms(h, m, s, f):
    return ((int(h) * 60 + int(m)) * 60 + int(s)) * 1000 + int(f)


def cues(text):
    """(start ms, end ms, text) of every cue of an SRT or WebVTT text."""
    out = []
    for block in re.split(r"\n\s*\n", text.replace("\r\n", "\n").strip()):
        lines = block.split("\n")
        for k, line in enumerate(lines):
            m = re.match(f"{CLOCK} --> {CLOCK}", line)
            if m:
                g = m.groups()
                out.append((ms(*g[:4]), ms(*g[4:]), "\n".join(lines[k + 1 :])))
                break
    return out


def place(text):
    """Where a cue stands: the \\an of the override blocks before its text (a player takes the first)."""
    lead = re.match(r"(?:\s|\{\\[^{}\n]*\}|</?[a-z][^<>\n]*>)*", text).group(0)
    found = re.findall(r"\\an(\d)", lead)
    return found[0] if found else "2"


def shown(text):
    """Every character of text of the cues, in order, with how it shows."""
    out = []
    for _, _, body in cues(text):
        at = place(body)
        open_ = []
        for k, part in enumerate(TAG.split(body)):
            if k % 2:
                if part.startswith("</"):
                    name = part[2:-1].lower()
                    for j in range(len(open_) - 1, -1, -1):
                        if open_[j][0] == name:
                            del open_[j]
                            break
                elif not part.startswith(("<0", "<1", "<2", "<3", "<4", "<5", "<6", "<7", "<8", "<9", "{")):
                    name = re.match(r"<([a-zA-Z]+)", part).group(1).lower()
                    open_.append((name, part))
                continue
            speaker = [t[3:-1] for n, t in open_ if n == "v"]
            classes = sorted(c for n, t in open_ if n == "c" for c in t[1:-1].split(".")[1:])
            colour = [re.search(r"color=[\"']?([^\"' >]*)", t).group(1) for n, t in open_ if n == "font"]
            style = (
                speaker[-1] if speaker else None,
                tuple(classes),
                any(n == "i" for n, _ in open_),
                any(n == "b" for n, _ in open_),
                colour[-1] if colour else None,
                at,
            )
            out += [(ch, style) for ch in part if not ch.isspace()]
    return out


# ------------------------------------------------------------------ files as meeting tools, broadcasters and video
# sites write them

WORDS = ["so", "we", "can", "hear", "you", "well", "right", "fine"]
sentence_st = st.tuples(st.lists(st.sampled_from(WORDS), min_size=1, max_size=4), st.sampled_from([".", "?", "!", ","]))
cue_st = st.lists(sentence_st, min_size=1, max_size=3)
SRT_WRAPS = [("<i>", "</i>"), ("<b>", "</b>"), ('<font color="#ffff00">', "</font>")]
VTT_WRAPS = [("<c.yellow>", "</c>"), ("<i>", "</i>"), ("<b>", "</b>"), ("<c.blue.bg>", "</c>")]


@st.composite
def marked_file(draw, vtt):
    wraps = VTT_WRAPS if vtt else SRT_WRAPS

    def wrap(text):
        if draw(st.integers(0, 3)):
            return text
        open_, close = draw(st.sampled_from(wraps))
        return open_ + text + close

    texts = []
    for n, sentences in enumerate(draw(st.lists(cue_st, min_size=1, max_size=8)), 1):
        stamp = 2000 * n  # word timestamps inside the cue's times, as auto-captions carry them
        parts = []
        for words, end in sentences:
            ws = []
            for w in words:
                w = wrap(w)
                stamp += 50
                if vtt and draw(st.integers(0, 2)) == 0:
                    w = f"<00:00:{stamp // 1000:02d}.{stamp % 1000:03d}><c>{w}</c>"
                ws.append(w)
            ws[-1] = ws[-1] + end
            parts.append(wrap(" ".join(ws)))
        text = wrap(" ".join(parts))
        if draw(st.integers(0, 5)) == 0:  # a tag left open: a player closes it at the cue's end
            text = draw(st.sampled_from(wraps))[0] + text
        if vtt and draw(st.booleans()):
            text = f"<v {draw(st.sampled_from(['Ann', 'Bo Lee']))}>{text}</v>"
        texts.append(text)
    if not vtt:
        # A position holds for every cue that a sentence runs through: one regrouped cue has one place.
        top = draw(st.booleans())
        for k, t in enumerate(texts):
            if top:
                texts[k] = "{\\an8}" + t
            if re.sub(r"<[^<>]*>", "", t).endswith((".", "?")):
                top = draw(st.booleans())
    sep = "." if vtt else ","
    blocks = [f"{n}\n00:00:{2 * n:02d}{sep}000 --> 00:00:{2 * n + 1:02d}{sep}500\n{t}" for n, t in enumerate(texts, 1)]
    return ("WEBVTT\n\n" if vtt else "") + "\n\n".join(blocks) + "\n"


def in_folder(fn):
    """fn() in a working directory with header-only dictionaries."""
    old = os.getcwd()
    with tempfile.TemporaryDirectory() as folder:
        os.chdir(folder)
        try:
            for name in ("dot_manager.csv", "replacements.csv"):
                with open(name, "w", encoding="utf-8", newline="") as f:
                    csv.writer(f).writerow(["find", "replace"])
            return fn()
        finally:
            os.chdir(old)


STAMP = re.compile(r"<(\d+):(\d\d):(\d\d)\.(\d{3})>")
START_TAG = re.compile(r"(<(?:i|b|u|font|v|c|lang)(?:[ .\t][^<>\n]*)?>|<\d[\d:.]*>)$")


@settings(max_examples=200, deadline=None)
@given(st.booleans().flatmap(lambda vtt: st.tuples(st.just(vtt), marked_file(vtt))))
def test_every_word_shows_as_in_its_source(case):
    vtt, source = case
    walk = r.process_vtt if vtt else r.process_srt
    out, nr = in_folder(lambda: walk(source.splitlines(True), False))
    assert shown(out) == shown(source)
    for start, end, body in cues(out):
        assert all(start < ms(*m.groups()) < end for m in STAMP.finditer(body)), body
        assert not START_TAG.search(body.strip()), body  # no cue ends with a tag that opens
    assert "<" not in nr and "{" not in nr


@pytest.mark.parametrize(
    "vtt, texts, regrouped",
    [
        # a cue at the top stays there, its place written once in a regrouped cue
        (False, ["{\\an8}Hello there. How are", "{\\an8}you?"], ["{\\an8}Hello there.", "{\\an8}How are you?"]),
        # a tag a cue leaves open ends with it: the next cue's words do not take it
        (False, ["<i>Unterminated styles", "do not fall."], ["<i>Unterminated styles</i> do not fall."]),
        # a ruby's reading stays over its base
        (True, ["<ruby>Yellow! <rt>Yellow!</rt></ruby> Fine."], ["<ruby>Yellow! <rt>Yellow!</rt></ruby> Fine."]),
        # word timestamps go with their words, and none outside its cue's times
        (
            True,
            ["So.<00:00:02.200><c> we</c><00:00:03.000><c> can.</c>"],
            ["So.", "<c>we</c><00:00:03.000><c> can.</c>"],
        ),
    ],
)
def test_cut_and_joined_cues_keep_their_markup(vtt, texts, regrouped):
    sep = "." if vtt else ","
    source = ("WEBVTT\n\n" if vtt else "") + "".join(
        f"{n}\n00:00:0{2 * n}{sep}000 --> 00:00:0{2 * n + 1}{sep}500\n{t}\n\n" for n, t in enumerate(texts, 1)
    )
    walk = r.process_vtt if vtt else r.process_srt
    out, _ = in_folder(lambda: walk(source.splitlines(True), False))
    assert [body for _, _, body in cues(out)] == regrouped


# ------------------------------------------------------------------ the page's files


@pytest.fixture
def work(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    for name in ("dot_manager.csv", "replacements.csv"):
        (tmp_path / name).write_text("find,replace\n", encoding="utf-8")
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(tmp))
    return tmp_path


def test_the_nr_and_r_texts_are_text_and_the_files_keep_the_markup(work):
    src = work / "talk.vtt"
    src.write_text(
        "WEBVTT\n\n1\n00:00:01.000 --> 00:00:03.000\n<v Ann>Fish &amp; chips &lt; 3. <i>Yes</i>&nbsp;now?</v>\n\n"
        "2\n00:00:03.000 --> 00:00:04.000\n<v Bo>Thanks.</v>\n",
        encoding="utf-8",
    )
    files = r.process_file(str(src))[1]
    read = [open(f, encoding="utf-8").read() for f in files[:1] + files[2:]]
    assert read[1] == "Fish & chips < 3. Yes\u00a0now? Thanks."
    assert read[2] == "Fish & chips < 3.\nYes\u00a0now?\nThanks."
    assert "<v Ann>Fish &amp; chips &lt; 3.</v>" in read[0] and "<v Ann><i>Yes</i>&nbsp;now?</v>" in read[0]


@pytest.mark.parametrize(
    "content, told",
    [
        (
            "".join(f"{n}\n00:00:{n:02d},000 --> 00:00:{n + 1:02d},000\nand so on {n}\n\n" for n in range(1, 59))
            + "59\n00:01:30,000 --> 00:01:31,000\nthe end\n",
            ["再編後の1番目の字幕は60秒を超えています", "Regrouped cue 1 lasts over 60 s"],
        ),
        (
            "".join(
                f"{n}\n00:00:{n:02d},000 --> 00:00:{n + 1:02d},000\nline {n}\nline {n + 1}\n\n" for n in range(1, 9)
            ),
            ["前の字幕の行を次の字幕でもう一度表示しています", "rolling captions"],
        ),
    ],
    ids=["no sentence end", "rolling captions"],
)
def test_a_file_without_sentence_ends_or_of_rolling_captions_is_named(work, page_warnings, content, told):
    src = work / "talk.srt"
    src.write_text(content, encoding="utf-8")
    r.process_file(str(src))
    assert any(all(t in w for t in told) for w in page_warnings), page_warnings
    # Short sentences, each cue's lines its own, are named neither way.
    page_warnings.clear()
    src.write_text(
        "".join(f"{n}\n00:00:{n:02d},000 --> 00:00:{n + 1:02d},000\nYes.\nNo.\n\n" for n in range(1, 9)),
        encoding="utf-8",
    )
    r.process_file(str(src))
    assert page_warnings == []


# ------------------------------------------------------------------ what a browser shows

MEETING = (
    "WEBVTT\n\n1\n00:00:01.000 --> 00:00:04.000\n<v Ann Lee>Yes. Thanks for that. And</v>\n\n"
    "2\n00:00:04.000 --> 00:00:06.000\n<v Bo>so on. <c.loud>We can <i>hear</i> you.</c> Right</v>\n\n"
    "3\n00:00:06.000 --> 00:00:08.000\n<v Ann Lee>then.</v>\n"
)

SPEAKERS = """async () => {
  const track = document.querySelector('track');
  track.track.mode = 'hidden';
  for (let k = 0; k < 100 && track.readyState < 2; k++) await new Promise((ok) => setTimeout(ok, 100));
  if (track.readyState !== 2) throw new Error('the track did not load: ' + track.readyState);
  const words = [];
  for (const cue of track.track.cues) {
    const walk = (node, speaker) => {
      if (node.nodeType === Node.TEXT_NODE) {
        for (const w of node.textContent.split(/\\s+/)) if (w) words.push([w, speaker]);
        return;
      }
      const title = node.getAttribute && node.getAttribute('title');
      for (const child of node.childNodes) walk(child, title || speaker);
    };
    walk(cue.getCueAsHTML(), null);
  }
  return words;
}"""


@pytest.mark.browser
def test_a_browser_shows_every_regrouped_word_with_its_speaker():
    from playwright.sync_api import sync_playwright

    regrouped, _ = in_folder(lambda: r.process_vtt(MEETING.splitlines(True), False))
    assert len(cues(regrouped)) > len(cues(MEETING))  # the sentences were cut apart
    files = {"source.vtt": MEETING, "regrouped.vtt": regrouped}
    with sync_playwright() as p:
        browser = p.chromium.launch(
            executable_path=CHROMIUM,
            args=["--no-sandbox", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
        )
        try:
            page = browser.new_page()

            def serve(route):
                # A page with a player of the track its query names, and the tracks.
                url = urllib.parse.urlsplit(route.request.url)
                if url.path.endswith(".vtt"):
                    return route.fulfill(content_type="text/vtt", body=files[url.path[1:]])
                page_text = f'<video><track kind="subtitles" src="{url.query}" default></video>'
                return route.fulfill(content_type="text/html", body=page_text)

            page.route("http://player.test/**", serve)
            seen = {}
            for name in files:
                page.goto(f"http://player.test/?{name}")
                seen[name] = page.evaluate(SPEAKERS)
        finally:
            browser.close()
    assert seen["regrouped.vtt"] == seen["source.vtt"]
    assert ["hear", "Bo"] in seen["source.vtt"] and ["then.", "Ann Lee"] in seen["source.vtt"]
