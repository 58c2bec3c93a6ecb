// Markup in cue texts: what is read as a tag or an override block, and the
// text around it.
#include <doctest/doctest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/markup.hpp"

namespace mk = core::markup;

// mk::at reads the markup that starts at an offset and gives its kind and byte length, or
// Kind::None with length 0 when none starts there.
TEST_CASE("markup is the tags subtitle files carry and override blocks, nothing else") {
  struct Case {
    const char* text;
    mk::Kind kind;
    // In bytes: "{\\an8}" is six bytes, because the C escape "\\" is a single backslash.
    size_t length;
  };
  // After the accepted tags, timestamp and override block, the rejected forms are a space after
  // "<", an end tag with an attribute, an unclosed tag, a tag across a line break, a "<" before
  // the closing ">", a brace block without a backslash, an unclosed override and a comparison.
  const Case cases[] = {
      {"<i>x", mk::Kind::StartTag, 3},
      {"</I>", mk::Kind::EndTag, 4},
      {"<font color=\"red\">", mk::Kind::StartTag, 18},
      {"<v Speaker 2>Yes", mk::Kind::StartTag, 13},
      {"<c.yellow.bg>", mk::Kind::StartTag, 13},
      {"<lang en-GB>", mk::Kind::StartTag, 12},
      {"<00:00:01.500>", mk::Kind::Timestamp, 14},
      {"{\\an8}Hi", mk::Kind::Override, 6},
      {"<DOTCOM>", mk::Kind::None, 0},  // a period placeholder is text
      {"<PERIOD>", mk::Kind::None, 0},
      {"< i>", mk::Kind::None, 0},
      {"</i x>", mk::Kind::None, 0},
      {"<i", mk::Kind::None, 0},
      {"<v a\nb>", mk::Kind::None, 0},  // one line
      {"<i <b>", mk::Kind::None, 0},
      {"{an8}", mk::Kind::None, 0},
      {"{\\an8", mk::Kind::None, 0},
      {"<1 > 0>", mk::Kind::None, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    const mk::Found f = mk::at(c.text, 0);
    CHECK(f.kind == c.kind);
    CHECK(f.length == c.length);
  }
}

TEST_CASE("the text around markup: what is left, its length and its last character") {
  // Override blocks, start tags and end tags are all removed, leaving only the words.
  CHECK(mk::visible("{\\an8}<v Speaker 2>Yes, we can hear you.</v>") == "Yes, we can hear you.");
  // Neither "< 10" nor "{y}" is read as markup, so the text is unchanged.
  CHECK(mk::visible("x < 10 and {y}") == "x < 10 and {y}");
  // Counts characters, not bytes: five kana and "。" are 6, although the UTF-8 text between the
  // tags is 18 bytes.
  CHECK(mk::visible_length("<i>こんにちは。</i>") == 6);
  CHECK(mk::last_visible("there.</i>") == U'.');
  CHECK(mk::last_visible("everyone.</v></c>") == U'.');
  // The placeholder is text, so its ">" is the last visible character.
  CHECK(mk::last_visible("example<DOTCOM>") == U'>');
  // The trailing ">" stands after a complete tag and is not markup itself.
  CHECK(mk::last_visible("a<i>>") == U'>');
  // Gives 0 when no character is visible.
  CHECK(mk::last_visible("<i></i>") == 0);
}

// carry_across_cuts reopens, at the start of each piece, the markup open at its cut and closes, at
// its end, the tags still open; for example {"<v A>Yes.", "Thanks.</v>"} becomes "<v A>Yes.</v>"
// and "<v A>Thanks.</v>".
TEST_CASE("pieces cut from a text show as their parts of the text did") {
  struct Case {
    std::vector<std::string> in, out;
  };
  const Case cases[] = {
      {{"<v A>Yes.", "Thanks.</v>"}, {"<v A>Yes.</v>", "<v A>Thanks.</v>"}},
      {{"{\\an8}<i>Hello there.", "How are</i>"}, {"{\\an8}<i>Hello there.</i>", "{\\an8}<i>How are</i>"}},
      {{"<c.yellow><b>A.", "B.", "C.</b></c>"},
       {"<c.yellow><b>A.</b></c>", "<c.yellow><b>B.</b></c>", "<c.yellow><b>C.</b></c>"}},
      {{"<font color=\"red\">A.", "B.</font>"}, {"<font color=\"red\">A.</font>", "<font color=\"red\">B.</font>"}},
      // markup just before a cut goes with the next word; an end tag stays
      {{"Hello.<00:00:02.000><c>", "world</c>"}, {"Hello.", "<00:00:02.000><c>world</c>"}},
      {{"<c>Hi.</c><00:00:02.000><c>", "you</c>"}, {"<c>Hi.</c>", "<00:00:02.000><c>you</c>"}},
      {{"<i>One.</i>", "Two."}, {"<i>One.</i>", "Two."}},
      {{"{\\an8}A.", "{\\an8}B."}, {"{\\an8}A.", "{\\an8}B."}},
      {{"One.", "Two."}, {"One.", "Two."}},
  };
  for (const Case& c : cases) {
    // The pieces are changed in place, so the expected input is copied first.
    std::vector<std::string> pieces = c.in;
    mk::carry_across_cuts(pieces);
    CAPTURE(c.in.front());
    CHECK(pieces == c.out);
  }
  // "<i>" is never closed in this text, yet both pieces end with "</i>".
  std::vector<std::string> cue{"<i>Unterminated.", "styles"};
  mk::carry_across_cuts(cue, true);  // a cue's text: nothing stays open at its end
  CHECK(cue == std::vector<std::string>{"<i>Unterminated.</i>", "<i>styles</i>"});
  // Collects the override blocks that stand before the first visible character and skips tags on
  // the way; "{\\b1}" comes after "Hi" and is left out.
  CHECK(mk::leading_overrides("{\\an8}<i>{\\i1}Hi{\\b1}") == "{\\an8}{\\i1}");
  // The text comes first, so there are no leading overrides.
  CHECK(mk::leading_overrides("Hi {\\an8}") == "");
}

TEST_CASE("timestamps outside the cue's times are left out") {
  // The times are milliseconds; timestamps exactly at the start (1000) and at the end (3000) are
  // dropped too, so only times strictly inside the cue stay.
  CHECK(mk::drop_timestamps_outside("<00:00:01.000>a <00:00:02.000>b <00:00:03.000>c", 1000, 3000) ==
        "a <00:00:02.000>b c");
  CHECK(mk::drop_timestamps_outside("<i>a</i> <00:00:02.000>b", 1000, 3000) == "<i>a</i> <00:00:02.000>b");
  // A timestamp at 500 ms lies before the cue and goes, while the tag after it stays.
  CHECK(mk::drop_timestamps_outside("a<00:00:00.500><c> b</c>", 1000, 3000) == "a<c> b</c>");
}

// append_plain appends the text as read; the flag chooses WebVTT rules, under which character
// references are decoded, and otherwise override blocks are removed and references stay as
// written.
TEST_CASE("the text as a reader sees it: no markup, character references read") {
  struct Case {
    const char* in;
    bool vtt;
    const char* out;
  };
  const Case cases[] = {
      {"<v A>Yes, &amp; you.</v>", true, "Yes, & you."},
      {"x &lt; 10 &gt; 2&nbsp;m", true, "x < 10 > 2\u00A0m"},
      {"&#38;&#x3C;&#0;&lrm;", true, "&<\uFFFD\u200E"},
      {"&foo; &amp", true, "&foo; &amp"},
      {"there. <c> How", true, "there. How"},
      {"{\\an8}<i>Hi</i> <b>you</b>", false, "Hi you"},
      {"a &amp; b", false, "a &amp; b"},
      {"{\\an8}<i>Hi</i>", true, "{\\an8}Hi"},  // WebVTT has no override blocks
  };
  for (const Case& c : cases) {
    CAPTURE(c.in);
    // Starts empty so that the whole appended result is compared.
    std::string out;
    mk::append_plain(out, c.in, c.vtt);
    CHECK(out == c.out);
  }
}
