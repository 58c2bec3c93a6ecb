// Markup in cue texts: the tags subtitle files carry (SRT's <i>, <b>, <u>,
// <font …>; WebVTT's <v …>, <c…>, <lang …>, <ruby>, <rt>, timestamps
// <00:00:01.000>; and their end tags) and override blocks in braces
// ({\an8}, {\i1}). Markup is no text: sentence ends, lengths and dictionary
// matches are looked for in the text around it, and it is written back as
// it stands, or carried along where a text is cut. One scanner for every road
// that reads cue text.
// Pure text, no Python.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace core::markup {

enum class Kind : unsigned char {
  None,       // no markup here
  StartTag,   // <i>, <font color="red">, <v Speaker>, <c.yellow>
  EndTag,     // </i>, </v>
  Timestamp,  // <00:00:01.000>
  Override,   // {\an8}
};

struct Found {
  Kind kind = Kind::None;
  size_t length = 0;      // bytes of the markup, from its '<' or '{'
  std::string_view name;  // tag name as written ("i", "font", "v", "c"); empty for the rest
};

// The markup that begins at s[i] (a '<' or '{'), or Kind::None.
Found at(std::string_view s, size_t i);

// Whether the text holds a byte that can begin markup ('<' or '{'): a text
// without one is all text.
bool may_hold(std::string_view s);

// Walks the text, calling text(part) for each run of text and markup(part,
// found) for each piece of markup, in order.
template <class Text, class Markup>
void scan(std::string_view s, Text&& text, Markup&& markup) {
  size_t done = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '<' && s[i] != '{') continue;
    const Found f = at(s, i);
    if (f.kind == Kind::None) continue;
    if (i > done) text(s.substr(done, i - done));
    markup(s.substr(i, f.length), f);
    i += f.length - 1;
    done = i + 1;
  }
  if (done < s.size()) text(s.substr(done));
}

// The text with its markup removed.
std::string visible(std::string_view s);
// Code points of the text, markup not counted.
size_t visible_length(std::string_view s);
// The last code point of the text that is no markup, or 0 when there is none
// ("there.</i>" gives '.').
char32_t last_visible(std::string_view s);

// The override blocks that stand before the text's first character of text,
// one after another as written ("{\an8}" of "{\an8}<i>Hi"); empty when none.
std::string leading_overrides(std::string_view s);

// Pieces cut from one text, in order: markup is carried across the cuts so
// that each piece shows as its part of the text did. Start tags and
// timestamps after a piece's last character of text go to the start of the
// next piece (end tags stay); a tag open at a cut is closed at the end of the
// piece and opened again, as written, at the start of the next; the override
// blocks before the first piece's text go at the start of every later piece
// that does not begin with them. With close_last, tags still open at the end
// of the last piece are closed there too (a cue's text, which may be joined
// to the next cue's).
void carry_across_cuts(std::vector<std::string>& pieces, bool close_last = false);

// The text without its timestamp tags that do not lie inside the cue's times
// (after start_ms and before end_ms), which WebVTT asks of them.
std::string drop_timestamps_outside(std::string&& s, long long start_ms, long long end_ms);

// A character reference WebVTT defines ("&amp;", "&lt;", "&gt;", "&nbsp;",
// "&lrm;", "&rlm;", "&#38;", "&#x26;") at s[i] == '&': its length, or 0.
size_t char_reference(std::string_view s, size_t i);

// The text as a reader sees it, appended to out: markup left out (one blank
// kept where it stood between two). With `vtt`, s is WebVTT cue text as
// written (escaped, core::subs::vtt_escape): its tags are markup, an
// override block is text, and character references are read as the
// characters they stand for.
void append_plain(std::string& out, std::string_view s, bool vtt);

}  // namespace core::markup
